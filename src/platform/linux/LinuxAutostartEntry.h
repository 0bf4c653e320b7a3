/*
 * Implements the autostart entry as a desktop file; the name fixed at construction picks the one
 * file that all three operations share.
 */
#pragma once

#include "platform/IAutostartEntry.h"

// An XDG autostart entry: $XDG_CONFIG_HOME/autostart/<name>.desktop.
class LinuxAutostartEntry : public IAutostartEntry
{
public:
    explicit LinuxAutostartEntry(QString entryName = QStringLiteral("Pelagon_Autostart"));

    bool Exists() override;
    bool Write(const QByteArray& content, QString& errorText) override;
    bool Remove(QString& errorText) override;

    QString FilePath() const;

private:
    QString m_entryName;
};
