#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

// Qt keeps a string's characters in a reference-counted array whose layout is
// Qt's own business. The reader cuts many strings out of one such array, which
// depends on that layout; it is used only with the Qt versions it was checked
// against, and any other Qt gets the copying form below, which is slower but
// leans on nothing but QString's public face.
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#define PELAGON_SHARED_TEXT_BLOCKS 1
#else
#define PELAGON_SHARED_TEXT_BLOCKS 0
#endif

// A block of UTF-16 text that strings are cut from, one after another. In the
// sharing form each string is an ordinary QString whose characters stay inside
// the block: copies, moves and changes behave as always (a string detaches
// before it is changed while anything else holds the block), and the block goes
// with its last string. In the copying form each cut copies its characters.
class SharedTextBlock
{
public:
    enum class Form
    {
        Sharing, // only where PELAGON_SHARED_TEXT_BLOCKS
        Copying,
    };
    static constexpr Form DefaultForm = PELAGON_SHARED_TEXT_BLOCKS ? Form::Sharing : Form::Copying;

    explicit SharedTextBlock(Form form = DefaultForm);
    ~SharedTextBlock() { release(); }
    SharedTextBlock(const SharedTextBlock&) = delete;
    SharedTextBlock& operator=(const SharedTextBlock&) = delete;

    // Units left in the current block.
    qsizetype room() const { return m_end - m_next; }
    // Where the next string is written.
    char16_t* next() const { return m_next; }
    // Lets go of the current block and starts one of `units` (asking for huge
    // pages when `hugePages`); gives where the next string is written.
    char16_t* renew(qsizetype units, bool hugePages);
    // The n units written at next() as a string; a terminator is written after
    // them, so room() must exceed n.
    QString cut(qsizetype n);
    // A copy of a string, and the end of one: for a string cut from the current
    // block these hand over a reference taken ahead instead of counting
    // atomically.
    QString share(const QString& s);
    void drop(QString& s);
    void release();

private:
    Form m_form;
    char16_t* m_next = nullptr;
    char16_t* m_end = nullptr;
    // Copying form: the block itself.
    std::unique_ptr<char16_t[]> m_buffer;
#if PELAGON_SHARED_TEXT_BLOCKS
    // Sharing form: Qt's header of the block, and references taken ahead for
    // the strings still to be cut (one atomic update per block, not per string).
    QArrayData* m_header = nullptr;
    int m_spareRefs = 0;
#endif
};
