#pragma once

#include <QtGlobal>

// Flags of an item's group (dict_groups.attributes), bit n = 1 << n.
enum GroupBit {
    Weighed = 1,
    Timed = 2,
    NoDiscounts = 3,
    WholeQuantities = 5,
    Services = 6,
    Rental = 9,
    Ticket = 10,
    Individual = 11,
    TimeStartsOnInsert = 12,
    TimeExtension = 13,
};

inline bool hasBit(qint64 attributes, int bit)
{
    return (quint64(attributes) >> bit) & 1u;
}
