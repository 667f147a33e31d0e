#pragma once

#include <QProcessEnvironment>
#include <QString>

// The built program, from KESTROVA_BINARY (which CTest sets); empty when it is not set.
QString ProgramBinary();

// This process's environment for a run of the program that keeps to the given runtime and
// settings folders, draws offscreen, and runs its daemon on 127.0.0.1 at the given ports.
QProcessEnvironment ProgramEnvironment(const QString& runtimeDir, const QString& configDir,
                                       quint16 newFormPort, quint16 oldFormPort);
