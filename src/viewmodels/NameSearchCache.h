#pragma once

#include "util/NullableString.h"

#include <QList>
#include <QString>

#include <array>

// Answers, for each server of a list, whether its name contains a query ignoring
// ASCII case (TextRules::IndexOfIgnoreCase), quickly enough to ask it of every
// server at every keystroke.
//
// Each position of the list keeps its name folded once (ASCII capitals lowered)
// and the answer it gave for one of the last few queries. A typed query mostly
// extends or shortens the one before, and an answer carries over exactly: a name
// without "to" has no "tok" either, a name with "tok" has "to" too. Only the
// rest is scanned.
//
// A slot is valid while the server at its position holds the very text it was
// made from (the same shared text is recognised without reading it; an equal text
// in a new buffer too); any other name is folded and scanned afresh. So renamed,
// moved, added or removed servers never need telling.
class NameSearchCache
{
public:
    // Starts a pass over a list of this many servers with this query.
    void Begin(const QString& query, qsizetype listSize);
    // Whether the name at this position contains the query; a server without a
    // name (or with the empty one) never does. Only between Begin and the next Begin.
    bool Matches(qsizetype position, const NullableString& name);

private:
    static constexpr int kRecent = 8;

    struct Slot
    {
        QString source;
        QString folded;
        quint64 generation = 0; // of the query `matched` answers; 0 for none
        bool matched = false;
    };
    // How a recent query relates to the current one.
    struct Relation
    {
        bool recentInCurrent = false; // a name without the recent query lacks the current one
        bool currentInRecent = false; // a name with the recent query has the current one
    };

    QList<Slot> m_slots;
    QString m_query;
    quint64 m_generation = 0;
    std::array<QString, kRecent> m_recentQueries;
    std::array<Relation, kRecent> m_relations;
};
