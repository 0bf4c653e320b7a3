/*
 * Cuts strings from one large buffer. renew starts a block, the caller writes at next(), and cut
 * makes a string of those units and moves past them. In the sharing form the block's reference
 * count is raised in bulk; cut and share hand out those spare references, drop takes one back, and
 * release returns what is left.
 */
#include "util/SharedTextBlock.h"

#include "util/HugePages.h"

#include <algorithm>

SharedTextBlock::SharedTextBlock(Form form) : m_form(PELAGON_SHARED_TEXT_BLOCKS ? form : Form::Copying)
{}

void SharedTextBlock::release()
{
#if PELAGON_SHARED_TEXT_BLOCKS
    if (m_header) {
        // The extra one is the block's own reference. The call returns the count before
        // subtraction, so equality means no string remains and the array must be freed here.
        const int held = m_spareRefs + 1;
        if (m_header->ref_.fetchAndAddOrdered(-held) == held)
            QTypedArrayData<char16_t>::deallocate(m_header);
        m_header = nullptr;
        m_spareRefs = 0;
    }
#endif
    m_buffer.reset();
    m_next = m_end = nullptr;
}

char16_t* SharedTextBlock::renew(qsizetype units, bool hugePages)
{
    release();
    char16_t* data = nullptr;
#if PELAGON_SHARED_TEXT_BLOCKS
    if (m_form == Form::Sharing) {
        auto [header, d] = QTypedArrayData<char16_t>::allocate(units);
        Q_CHECK_PTR(header);
        m_header = header;
        data = d;
        // Every string cut from the block takes at least two units (a
        // terminator follows each), so it can hold no more than units / 2.
        m_spareRefs = int(std::min<qsizetype>(units / 2, 1 << 28));
        // Relaxed order is enough, since no other thread can know the new block yet.
        header->ref_.fetchAndAddRelaxed(m_spareRefs);
    }
#endif
    if (!data) {
        m_buffer.reset(new char16_t[size_t(units)]);
        data = m_buffer.get();
    }
    if (hugePages)
        HugePages::Advise(data, size_t(units) * sizeof(char16_t));
    m_next = data;
    m_end = data + units;
    return data;
}

QString SharedTextBlock::cut(qsizetype n)
{
    Q_ASSERT(n < room());
    char16_t* const begin = m_next;
    if (n == 0)
        return QString::fromLatin1("", 0); // empty, not null, and no reference to the block
    begin[n] = 0;
    m_next = begin + n + 1;
#if PELAGON_SHARED_TEXT_BLOCKS
    if (m_header) {
        // Calls to share draw on the same spares, so they can run out before the block is full.
        if (m_spareRefs > 0) [[likely]]
            --m_spareRefs;
        else
            m_header->ref();
        return QString(QString::DataPointer(static_cast<QTypedArrayData<char16_t>*>(m_header), begin, n));
    }
#endif
    return QString(reinterpret_cast<const QChar*>(begin), n);
}

QString SharedTextBlock::share(const QString& s)
{
#if PELAGON_SHARED_TEXT_BLOCKS
    const QString::DataPointer& d = s.data_ptr();
    if (d.d && static_cast<QArrayData*>(d.d) == m_header && m_spareRefs > 0) {
        --m_spareRefs;
        return QString(QString::DataPointer(d.d, d.ptr, d.size));
    }
#endif
    return s;
}

void SharedTextBlock::drop(QString& s)
{
#if PELAGON_SHARED_TEXT_BLOCKS
    QString::DataPointer& d = s.data_ptr();
    if (d.d && static_cast<QArrayData*>(d.d) == m_header) {
        // The string's reference becomes a spare, so its pointer is cleared to keep its destructor
        // from counting down too.
        ++m_spareRefs;
        d.d = nullptr;
        d.ptr = nullptr;
        d.size = 0;
        return;
    }
#endif
    s = QString();
}
