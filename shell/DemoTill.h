#pragma once

class TeProgramSettings;

// The demo venue's till: what its workstation settings say, written into an open settings store (the
// printer model last, so that a store with it is a finished one). False, with the reason in the store's
// lastError(), when the store cannot be written.
bool SaveDemoTillSettings(TeProgramSettings &sts);
