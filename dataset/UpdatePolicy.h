#pragma once
// The storage policy of the data set. A set begun less than two days ago lives only in the
// temporary file, so that a robot or cabinet connected for a short while leaves no trace in
// the committed files; once older it is committed to the backup and the data file, and at
// that moment the identity of the committed data is compared with the connected equipment
// to record component exchanges.
//
// Any write may fail (a full disk, a reader holding the file) and the power may go at any
// point, so committing is a sequence that can be cut short anywhere and finished later:
// first the exchanges go into the history (once: an entry found there is not added again),
// then the earlier robot's totals are carried in (once: the set's stamp names what it carried),
// then the backup and the data file take the set, and only then does the temporary file go.
// While a step fails the set stays in memory and, where it can be written, in the temporary
// file; the next store or start takes the sequence up again. Every store counts a
// generation in the set itself, so that of two copies of one set on disk the newer is known.
//
// Scratch sets carry this set's texts and paths and live for one operation; they are
// saved only where a step says so.
//
// The members of CDurDataSet that the main cycle calls (CheckIdentity, StoreAndCommit,
// Reconcile) decide when; the steps below do the work on the set they are given.

#include "dataset/DurDataSet.h"

#include <string>

namespace update_policy {

// The parts whose identity a set follows, by the names CheckIdentity takes.
inline const std::string kRobotPart = "Robot";
inline const std::string kCabinetPart = "Cabinet";

// --- Storing. Each step answers whether the set as it is now is kept: some file holds this
// generation of it, so that a start takes it up again.

// A young set: it keeps a durable copy in the temporary file until the committed files take it.
bool Park(CDurDataSet& set);
// Commits a set that is older than the probation period, or finishes a commit that was cut
// short. While a step cannot be done the set is parked, and the next store tries again.
bool Commit(CDurDataSet& set);

// --- Identity

// The connected part is known and is not the one the block belongs to. An identity not yet
// determined (the controller was unreachable at start) never differs, so that it never
// restarts the set: the stored totals stay until a poll tells who is connected.
bool ConnectedPartDiffers(const CDurDataSet& set, const std::string& part);
// For a part connected in place of the one the block belongs to: takes up that part's
// stored data (the committed set, else a young set in the temporary file), or begins a new
// set when none of it belongs to the connected part.
void TakeUpSetOfConnectedPart(CDurDataSet& set, const std::string& part);
// CheckIdentity for each part whose serial the block holds.
void CheckIdentityOfStoredParts(CDurDataSet& set);

// --- At start

// The set from the temporary file, else the data file, else the backup, settling what a
// commit cut short left behind; a first set when none loads.
void TakeUpSetFromFiles(CDurDataSet& set);

} // namespace update_policy
