#pragma once

// Registers the exchange service and its progress window (the card window with its animated bar).
void RegisterExchange();
