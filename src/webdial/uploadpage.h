#pragma once

#include <QByteArray>

struct Settings;
class LocalIdentity;

// The address page, byte for byte: the local user name (defaultuser when set, else the login
// name), "@", the dotted address, CR LF. Nothing else.
QByteArray AddressPageContent(const Settings& settings, const LocalIdentity& identity);
