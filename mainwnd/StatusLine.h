#pragma once
// The one line of state the service shows its administrator: whether the controller
// answers, when the last full poll succeeded, where the data set stands, whether records
// are refused because the data set cannot be stored, the last file that could not be
// written, and what leaves the data files open to the web server's account.

#include "mainwnd/ParameterFile.h"
#include "platform/ForeignFiles.h"

#include <cstddef>

#include <cstdint>
#include <string>

struct StatusFacts {
    std::string controller;          // host:port
    bool reachable = false;          // connected after the last poll attempt
    bool polled = false;             // a poll was attempted since start
    std::int64_t lastPollTime = 0;   // 0: no complete poll since start
    std::int64_t setStarted = 0;     // the data set's Started; 0: none yet
    bool setYoung = true;            // in probation, not yet committed
    bool storingFails = false;       // the data set cannot be stored: replies are refused
    std::string lastWriteFailure;    // file name; empty: none since start
    std::int64_t lastWriteFailureTime = 0;
    // Others may write in the data directory, and without the sticky bit they may delete or
    // rename over the service's files there.
    bool dataDirectoryUnprotected = false;
    platform::ForeignFile foreignFile; // the last own file of another account met; path empty: none
    std::uint64_t unaskedFrameCloses = 0; // controller connections closed for frames nobody asked for
    // What the last reading of the parameter file found against its bounds.
    std::string parameterFile; // its name
    ParameterFileVerdict parameterFileVerdict = ParameterFileVerdict::Read;
    std::size_t maintenanceNamesTooLong = 0;
    std::size_t remindersHeldBack = 0; // due reminders over the daily limit at the last check
    // The controller's address is not a dotted IPv4 address: no connection is tried.
    bool controllerAddressUnusable = false;
};

std::string StatusLine(const StatusFacts& facts);
