#pragma once

// The program's and the emulator's types that the tests' tables take as columns, declared once.

#include "commandset.h"
#include "commport.h"
#include "readersim.h"
#include "reply.h"

#include <QMetaType>
#include <optional>

Q_DECLARE_METATYPE(ReaderSim::Reply)
Q_DECLARE_METATYPE(ReaderSim::Memory)
Q_DECLARE_METATYPE(CommandSet::Device)
Q_DECLARE_METATYPE(CommandSet::Access)
Q_DECLARE_METATYPE(CommPort)
Q_DECLARE_METATYPE(Reply)
Q_DECLARE_METATYPE(Reply::End)
Q_DECLARE_METATYPE(std::optional<Reply>)
