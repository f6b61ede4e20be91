#pragma once
// Moved to the engine (the purge wipes copy folders too); kept so that the program includes it
// by its old name.
#include "bank/housekeeping/CopyFolders.h"
