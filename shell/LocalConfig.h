#pragma once

// Opens the workstation settings form modally (creating it when none is open).
void ShowLocalConfig();
