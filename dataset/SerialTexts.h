#pragma once
// The two texts by which the system recognises the connected robot and cabinet, derived
// from a system record.

#include "dataset/Records.h"

#include <string>

// Network adapter address and IOB3 identifier (high half first), joined by "#":
// "00-0A-1B-2C-3D-4E#08070605-04030201". Always 35 characters.
std::string CabinetSerialText(const SystemRecord& record);

// The robot's serial number in decimal, with a minus sign when negative.
std::string RobotSerialText(const SystemRecord& record);
