#pragma once

#include "readersim.h"

#include <QList>
#include <functional>
#include <optional>

// Scripted readers for the emulator.

// Answers command n (counted from 0) with replies[n]; past the end, with afterwards(n), or the
// reader's own answer when there is no such function or it gives none.
ReaderSim::Responder inTurn(QList<ReaderSim::Reply> replies,
                            std::function<std::optional<ReaderSim::Reply>(int)> afterwards = {});

// Answers command n with the reply, every other one as the reader would.
ReaderSim::Responder atCommand(int n, ReaderSim::Reply reply);
