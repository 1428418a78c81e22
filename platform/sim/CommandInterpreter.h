#pragma once

// The control commands of the simulated world, as tbsim sends them. They
// only change simulated state: no command runs a program or opens a file.

#include <QString>
#include <QStringList>

namespace simworld {

class SimWorld;

class CommandInterpreter
{
public:
    struct Reply {
        bool ok = false;
        QString output;
    };

    explicit CommandInterpreter(SimWorld& world) : m_world(world) {}
    Reply run(const QStringList& args);
    static QString usage();

private:
    Reply plug(const QStringList& args);
    Reply signal(const QStringList& args);
    Reply app(const QStringList& args);

    SimWorld& m_world;
};

} // namespace simworld
