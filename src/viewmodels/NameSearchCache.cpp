/*
 * Answers whether the name at a list position contains the current query, reusing an earlier
 * answer where the relation of the two queries settles it. Begin folds the query, starts a new
 * generation when it changed and relates it to the recent ones; Matches then works on the one slot
 * asked for. Begin has to come first, since it sizes the slots and sets the query they are tested
 * against.
 */
#include "viewmodels/NameSearchCache.h"

#include "util/TextRules.h"

namespace {
bool sameText(const QString& cached, const QString& current)
{
    if (cached.constData() == current.constData() && cached.size() == current.size())
        return true;
    return cached == current;
}
} // namespace

void NameSearchCache::Begin(const QString& query, qsizetype listSize)
{
    const QString folded = TextRules::FoldAsciiCase(query);
    if (m_generation == 0 || folded != m_query) {
        ++m_generation;
        m_query = folded;
        m_recentQueries[m_generation % kRecent] = folded;
        // At generation 10 this covers 10 down to 3. Generation 2 shares ring place 2 with 10, so
        // its entry is already overwritten.
        for (quint64 g = m_generation; g > 0 && g + kRecent > m_generation; --g) {
            const QString& recent = m_recentQueries[g % kRecent];
            m_relations[g % kRecent] = {TextRules::ContainsOrdinal(folded, recent), TextRules::ContainsOrdinal(recent, folded)};
        }
    }
    m_slots.resize(listSize);
}

bool NameSearchCache::Matches(qsizetype position, const NullableString& name)
{
    if (!name || name->isEmpty() || position < 0 || position >= m_slots.size())
        return false;
    Slot& slot = m_slots[position];
    if (!sameText(slot.source, *name)) {
        slot.source = *name;
        slot.folded = TextRules::FoldAsciiCase(*name);
        slot.generation = 0;
    } else {
        if (slot.source.constData() != name->constData())
            slot.source = *name; // the next look is the quick one
        if (slot.generation == m_generation)
            return slot.matched;
        if (slot.generation != 0 && slot.generation + kRecent > m_generation) {
            const Relation& r = m_relations[slot.generation % kRecent];
            if (slot.matched ? r.currentInRecent : r.recentInCurrent) {
                slot.generation = m_generation;
                return slot.matched;
            }
        }
    }
    slot.matched = TextRules::ContainsOrdinal(slot.folded, m_query);
    slot.generation = m_generation;
    return slot.matched;
}
