/*
 * Gives tests the program's path and an environment to start it in. ProgramEnvironment copies this
 * process's environment and then overrides single entries; insert replaces an inherited value, so
 * the test's folders, address and ports win.
 */
#include "support/programenvironment.h"

QString ProgramBinary() {
    return qEnvironmentVariable("KESTROVA_BINARY");
}

QProcessEnvironment ProgramEnvironment(const QString& runtimeDir, const QString& configDir,
                                       quint16 newFormPort, quint16 oldFormPort) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("XDG_CONFIG_HOME", configDir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTROVA_TALK_ADDRESS", "127.0.0.1");
    env.insert("KESTROVA_TALK_PORT", QString::number(newFormPort));
    env.insert("KESTROVA_OTALK_PORT", QString::number(oldFormPort));
    return env;
}
