#pragma once
// The one line of state the service shows its administrator: whether the controller
// answers, when the last full poll succeeded, where the data set stands, and every problem
// there is now: records refused because the data set cannot be stored, axis records
// refused, each file that cannot be written, what leaves the data files open to the web
// server's account. A problem that went away leaves the line. The journal
// (mainwnd/ServiceJournal.h) tells the same facts as they change.

#include "mainwnd/ParameterFile.h"
#include "platform/ForeignFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file the service writes that its last attempt could not write.
struct FailingFile {
    std::string name; // as the settings name it
    std::int64_t lastFailure = 0; // when the last attempt failed
    bool operator==(const FailingFile&) const = default;
};

struct StatusFacts {
    std::string controller;          // host:port
    // The controller answered the last poll that reached it, and no poll since found the link
    // down; a single lost reply does not make it unreachable, a link given up does.
    bool reachable = false;
    bool polled = false;             // a poll was attempted since start
    std::int64_t lastPollTime = 0;   // 0: no complete poll since start
    std::int64_t setStarted = 0;     // the data set's Started; 0: none yet
    bool setYoung = true; // in probation, not yet committed by a store
    std::string setRobot; // the robot the data set belongs to
    bool storingFails = false;       // the data set cannot be stored: replies are refused
    std::string storeFile; // the file the failing store was for
    std::int64_t storeFailureTime = 0;
    // Replies refused (NAK) because the data set cannot be stored, since start; refusing: the
    // last poll refused some and storing still fails.
    std::uint64_t refusedRecords = 0;
    bool refusingReplies = false;
    // Axis replies refused because merging them would poison a total, since start; rejecting:
    // the last poll refused one.
    std::uint64_t rejectedRecords = 0;
    bool rejectingAxisRecords = false;
    // Every other file whose last write failed, in the order they began to fail.
    std::vector<FailingFile> failingFiles;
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

    // A write of the file failed at time / worked: the file joins or leaves failingFiles.
    void FileFailed(const std::string& name, std::int64_t time);
    void FileWritten(const std::string& name);
};

std::string StatusLine(const StatusFacts& facts);

// What the last reading of the parameter file found against its bounds, as the state line
// and the journal name it; empty when the file kept them.
std::string ParameterFileProblem(const StatusFacts& facts);
