#pragma once

#include "readersim.h"

#include <QList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Scripted readers for the emulator.

// Answers command n (counted from 0) with replies[n]; past the end, with afterwards(n), or the
// reader's own answer when there is no such function or it gives none.
ReaderSim::Responder inTurn(QList<ReaderSim::Reply> replies,
                            std::function<std::optional<ReaderSim::Reply>(int)> afterwards = {});

// Answers command n with the reply, every other one as the reader would.
ReaderSim::Responder atCommand(int n, ReaderSim::Reply reply);

// Answers every command with the reply.
ReaderSim::Responder always(ReaderSim::Reply reply);

// Answers every one of these commands with the reply, every other one as the reader would.
ReaderSim::Responder onCommand(std::string command, ReaderSim::Reply reply);

// first, then piece after every gap, count times: a line that does not go quiet for as long, as
// a floating input or a reader that reports every few milliseconds.
ReaderSim::Reply dripping(std::string first, const std::string &piece, int count,
                          std::chrono::milliseconds gap);
