#include "systeminfo_windows.h"

#include <QFileInfo>

#include <windows.h>

#include <cstring>
#include <string>

namespace platform {

namespace {

struct KeyValue
{
    bool found = false;
    // Only a string value can name a program.
    bool isString = false;
    std::string text;
};

// One value of a registry key. The key is opened for reading only: the lookup never
// writes, so it asks for no right to.
KeyValue GetKeyValue(HKEY root, const char *keyName, const char *valueName)
{
    KeyValue result;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return result;
    char buffer[1024] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    const LONG rc =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return result;
    // Stored strings need not end in a NUL: never read past what the query wrote.
    result.found = true;
    result.isString = type == REG_SZ;
    result.text.assign(buffer, strnlen(buffer, size));
    return result;
}

} // namespace

std::optional<QString> systemInfoToolFromRegistry()
{
    const KeyValue command =
        GetKeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH");
    if (command.found) {
        if (!command.isString || command.text.empty())
            return std::nullopt;
        return QString::fromLocal8Bit(command.text.c_str());
    }
    const KeyValue folder =
        GetKeyValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO");
    if (!folder.found || !folder.isString)
        return std::nullopt;
    const QString tool =
        QString::fromLocal8Bit(folder.text.c_str()) + QStringLiteral("\\MSINFO32.EXE");
    if (!QFileInfo(tool).isFile())
        return std::nullopt;
    return tool;
}

} // namespace platform
