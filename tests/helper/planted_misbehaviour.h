#pragma once
// Faults planted in the test build of the reading helper (navul-reader-planted), never in the
// shipped one: after confining itself, a reading of an archive whose name starts with "planted"
// does what NAVUL_PLANTED_FAULT names, as a reader gone wrong would.

#include <string>
#include <string_view>

namespace navul::helper {

// Notes the fault for this archive; the folder is the destination as the helper was given it.
void PlantMisbehaviour(const std::string& archive, const std::string& folder);
// Called after each name the reading made: the second one sets the fault off, mid-archive
// ("crash-late": the 3001st).
void MisbehaveAfterMade();
// Called before each name the reading makes: "crash-making" ends it before keep.txt is made (the
// user's file is there), "crash-unconfirmed" makes p/b.txt itself and ends before telling it made.
void MisbehaveBeforeMaking(std::string_view joined);
// Called once the reading has told its result and closed its reports: "linger" goes on, for good,
// having told its pid in the file "lingering" of the destination while it read.
void MisbehaveAfterResult();

}  // namespace navul::helper
