#pragma once

#include <QString>

// The channel switches (commutators) of the workstation as the order entry reaches them: the shell owns the
// ports and registers its command exchange here; until it does, every command fails (-1), so a service is
// never shown as switched when nothing was sent.
class ICommutatorLink
{
public:
    virtual ~ICommutatorLink() = default;
    // Sends a command template for a 0-based channel and returns the commutator's reply code: below 0 on
    // failure; for a state query 1 when the channel is on, 0 when it is off, -1 when no valid answer came.
    virtual int SendCmd(const QString &tmpl, int channel) = 0;
};

ICommutatorLink &CommutatorLink();
// Registers the link in use (the caller keeps it alive); nullptr restores the stand-in. A link that is no
// longer the registered one is left alone by unregisterCommutatorLink.
void setCommutatorLink(ICommutatorLink *link);
void unregisterCommutatorLink(ICommutatorLink *link);
