/*
 * Hands out the registered link, or one that fails each command with -1.
 */
#include "core/CommutatorLink.h"

namespace
{

struct NoCommutator : ICommutatorLink {
    int SendCmd(const QString &, int) override { return -1; }
};

NoCommutator none;
ICommutatorLink *registered = nullptr;

} // namespace

ICommutatorLink &CommutatorLink()
{
    return registered ? *registered : none;
}

void setCommutatorLink(ICommutatorLink *link)
{
    registered = link;
}

void unregisterCommutatorLink(ICommutatorLink *link)
{
    // A link replaced earlier must not clear its successor when it unregisters late.
    if (registered == link)
        registered = nullptr;
}
