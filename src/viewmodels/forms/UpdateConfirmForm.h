#pragma once

#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/FormText.h"

#include <QStringList>
#include <QVersionNumber>

// The question whether to install a found update now, with its release notes.
class UpdateConfirmForm
{
public:
    UpdateConfirmForm(QVersionNumber version, QStringList notes);

    // "Update_ConfirmTitle" with the version in its dotted text.
    FormText Title() const;
    // The notes area exists only when there is at least one note; every note is
    // one bullet line, none skipped.
    bool HasNotes() const { return !m_notes.isEmpty(); }
    const QStringList& Notes() const { return m_notes; }

    // True exactly for "install now" (the primary button).
    static bool Result(DialogButton button) { return button == DialogButton::Primary; }

private:
    QVersionNumber m_version;
    QStringList m_notes;
};
