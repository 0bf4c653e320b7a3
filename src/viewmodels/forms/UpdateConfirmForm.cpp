/*
 * Keeps the version and notes it is given and builds the title from the version.
 */
#include "viewmodels/forms/UpdateConfirmForm.h"

UpdateConfirmForm::UpdateConfirmForm(QVersionNumber version, QStringList notes) : m_version(std::move(version)), m_notes(std::move(notes))
{}

FormText UpdateConfirmForm::Title() const
{
    return FormText{QStringLiteral("Update_ConfirmTitle"), {m_version.toString()}};
}
