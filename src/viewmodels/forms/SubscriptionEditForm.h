#pragma once

#include <QString>

#include <optional>

class SubscriptionEntry;

// The edit flyout of one subscription row. It always opens with the stored values;
// edits abandoned by closing the flyout are lost.
class SubscriptionEditForm
{
public:
    // What a confirmed edit hands to the view model: the URL trimmed, the name as
    // typed (the view model trims it), the interval in minutes.
    struct Commit
    {
        QString Url;
        QString Name;
        int IntervalMinutes = 0;
        bool operator==(const Commit&) const = default;
    };

    explicit SubscriptionEditForm(const SubscriptionEntry& subscription);

    QString Url() const { return m_url; }
    void SetUrl(const QString& url) { m_url = url; }
    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    int IntervalIndex() const { return m_intervalIndex; }
    void SetIntervalIndex(int index) { m_intervalIndex = index; }

    // The confirm button is usable while the URL is not blank.
    bool ConfirmEnabled() const;
    // Nothing while the URL is blank (the flyout stays open).
    std::optional<Commit> Confirm() const;

private:
    QString m_url;
    QString m_name;
    int m_intervalIndex = 0;
};
