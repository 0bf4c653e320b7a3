#pragma once

#include <QStringView>
#include <QtAlgorithms>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Searches for one UTF-16 unit in the short texts that share links and URIs are
// made of. Inline: for such a text the library's general search costs more to
// set up than the search itself.
class UnitSearch
{
public:
    // Where c first occurs in text at or after `from` (0 <= from <= size), or -1.
    // Eight units at a time where the processor allows.
    static qsizetype IndexOf(QStringView text, char16_t c, qsizetype from = 0)
    {
        const char16_t* const t = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        qsizetype i = from;
#if defined(__SSE2__)
        const __m128i needle = _mm_set1_epi16(short(c));
        for (; n - i >= 8; i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(units, needle));
            if (hits != 0)
                return i + qCountTrailingZeroBits(quint32(hits)) / 2;
        }
#endif
        for (; i < n; ++i) {
            if (t[i] == c)
                return i;
        }
        return -1;
    }

    // Where c last occurs in text, or -1. What is searched for from the end (the
    // "@" before a host, the ":" before a port) sits close to it.
    static qsizetype LastIndexOf(QStringView text, char16_t c)
    {
        const char16_t* const t = reinterpret_cast<const char16_t*>(text.utf16());
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (t[i] == c)
                return i;
        }
        return -1;
    }
};
