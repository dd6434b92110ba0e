#include "dictionaries/TablesMapDesign.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace MapAlign
{
int roundHalfEven(int numerator, int denominator)
{
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    int q = numerator / denominator, r = numerator % denominator;
    if (r < 0) {
        --q;
        r += denominator;
    }
    // q is the floor; r in [0, denominator)
    if (2 * r > denominator || (2 * r == denominator && (q % 2 != 0)))
        ++q;
    return q;
}

QList<QRect> align(Kind kind, const QList<QRect> &marked, const QList<int> &drawOrder)
{
    QList<QRect> r = marked;
    if (r.size() < 2)
        return r;
    const QRect ref = r.first();
    if (kind == Kind::HSpaceEqual || kind == Kind::VSpaceEqual) {
        const int n = int(r.size());
        if (n < 3)
            return r;
        const bool h = kind == Kind::HSpaceEqual;
        const int first = h ? ref.left() : ref.top();
        const int last = h ? r.last().left() : r.last().top();
        const int step = roundHalfEven(last - first, n - 1);
        QList<int> between(n - 2);
        std::iota(between.begin(), between.end(), 1);
        std::stable_sort(between.begin(), between.end(),
                         [&](int a, int b) { return drawOrder.value(a, a) < drawOrder.value(b, b); });
        for (int k = 0; k < between.size(); ++k) {
            QRect &f = r[between[k]];
            if (h)
                f.moveLeft(first + (k + 1) * step);
            else
                f.moveTop(first + (k + 1) * step);
        }
        return r;
    }
    for (int i = 1; i < r.size(); ++i) {
        QRect &f = r[i];
        switch (kind) {
        case Kind::Left:
            f.moveLeft(ref.left());
            break;
        case Kind::Right:
            f.moveRight(ref.right());
            break;
        case Kind::Top:
            f.moveTop(ref.top());
            break;
        case Kind::Bottom:
            f.moveBottom(ref.bottom());
            break;
        case Kind::SameSize:
            f.setSize(ref.size());
            break;
        default:
            break;
        }
    }
    return r;
}
} // namespace MapAlign
