#pragma once

#include <QString>

// The program's string table: the exact texts behind the string identifiers of resource.h.
// An unknown identifier gives an empty string.
QString LoadString(int id);
