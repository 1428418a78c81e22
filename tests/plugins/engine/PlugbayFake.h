#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// A scripted stand-in for libPlugbay, linked into a test program in place of
// the real library (the program's own definitions win over the shared
// library's). It records every call, so tests can check exact sequences.
namespace plugbayfake {

struct Script
{
    int params = 2;
    QSize editorSize {0, 0};
    bool openResult = true;
    bool processResult = true;
    float add = 0.0f; // what processing adds to each sample
};

struct Call
{
    std::string fn;
    int64_t handle = 0;
    std::vector<double> args;
};

// A plug-in that loads under this path and name.
void addPlugin(const std::string& path, const std::string& name, const Script& script);
// Calls since the last clear, in order.
std::vector<Call> calls();
std::vector<Call> calls(const std::string& fn);
void clearCalls();
// Changes the editor-opening answer of one instance.
void setOpenResult(int64_t handle, bool result);

} // namespace plugbayfake
