#pragma once

#include <algorithm>

// Orders `list` by `before` and keeps one element of each run of equal ones: the one that came
// last. The lists kept by a key (records by their ids, records by their texts' digests) let a
// later occurrence of a key stand for it, as a map filled in order would.
template<typename List, typename Before> void sortKeepingLast(List &list, Before before)
{
    std::stable_sort(list.begin(), list.end(), before);
    auto kept = list.begin();
    for (auto at = list.begin(); at != list.end(); ++at) {
        const auto next = at + 1;
        if (next != list.end() && !before(*at, *next))
            continue;
        if (kept != at)
            *kept = std::move(*at);
        ++kept;
    }
    list.erase(kept, list.end());
}
