#pragma once

#include "dictionaries/DictFrame.h"

// The simple dictionaries, by global name ("DictCurrencyFrm"): the descriptor a TDictFrm is built from.
// An unknown name gives a descriptor with an empty class name.
TDictDescriptor DictDescriptor(const QString &globalName);
// The global names of the simple dictionaries.
QStringList SimpleDictionaryNames();
