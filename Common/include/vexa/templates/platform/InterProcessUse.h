#pragma once

#include <cstdint>
#include <string>

#include "vexa/templates/platform/InterProcessLock.h"

namespace vexa::templates::platform {

struct UseFileEntry;

// One user's hold on a thing that several programs share, such as a camera port of a board, as
// the kernel knows it: every user (a board handle, of this program or of another) holds a shared
// flock(2) of an open file of its own on the thing's users' file, found as a lock's file is
// (InterProcessLock.h: root's file in root's lock folder, which root's installation makes, else a
// users' file in the users' lock folder, made whole by the first program that uses the name, with
// the same checks of what is at each name and of whose folder it is, at every open). The kernel
// lets the hold go with the user's file: a program that ends, however it ends, uses nothing any
// more, and a fork's child holds none of its parent's holds. Nothing is counted in a file, so
// nothing another user writes can make a thing look used or unused: only a hold can.
//
// A user that would set the thing up (reset it) first asks to be its only user (TakeAlone): it
// is when nobody else holds the file, and then holds it alone, so that another user that comes
// meanwhile waits (Share) until the first has set the thing up and shares it. Those that ask to
// be alone, and the turn of an alone hold into a shared one (which lets the file go for an
// instant), must exclude each other by a lock of their own (a camera port's exchange): the
// object never waits inside either.
//
// With root's file, the object also holds the users' files of the name that it sees (in the
// users' lock folders) as it holds root's: a program that opened a users' file before root's file
// was made and one that opened root's file see each other's holds. An object that holds nothing
// looks at the name again as it next takes the thing (TakeAlone, Share): it leaves a users' file
// for root's file made meanwhile, and a file that lost its name for the one at the name. A users'
// file is only as good as its maker, as a lock's is: its owner can remove it while programs hold
// it, and a program that opens it anew then sees none of their holds.
//
// The kernel turns a flock from one kind into the other by letting the old one go first: a
// TakeAlone that fails from a shared hold takes the shared hold back at once, and the turn to
// shared from alone lets the file go for an instant. Where another user took the thing alone in
// that instant all the same (its caller did not serialise its turns with this one's), the object
// holds nothing (Holds() says so), and Share waits for that user.
//
// A fork's child holds none of the parent's holds (a handler readied as the library is loaded
// closes the child's copies of the files, whatever the parent's threads were doing at the fork):
// its objects hold nothing, and open their files anew at their next take. The files are
// close-on-exec. One object is used by one thread at a time.
//
// In the project's test builds, the test's prefix goes in front of the name, as for
// InterProcessLock.
class InterProcessUse {
 public:
  // Opens the users' file of that name (a plain file name, no '/'), making a users' one where
  // root's folder has none; holds nothing yet. Throws InterProcessLockError "can not open the
  // requested lock" as InterProcessLock's constructor does.
  explicit InterProcessUse(const std::string& name);
  // Lets go of the hold, if any.
  ~InterProcessUse();
  InterProcessUse(const InterProcessUse&) = delete;
  InterProcessUse& operator=(const InterProcessUse&) = delete;

  // Takes the thing alone when no other user (another object of this program, another program)
  // holds it in any way: true, and this object holds it alone until Share or Leave. False when
  // another holds it, and this object holds what it held before. Never waits. Throws
  // InterProcessLockError "can not take the requested lock" when the kernel refuses the lock
  // (holding nothing then), and "can not open the requested lock" as the constructor does where
  // the file is opened anew.
  bool TakeAlone();
  // Holds the thing shared: at once from an alone hold or a shared one; else waits at most
  // timeoutMs (kWaitForever: no limit) for a user that holds it alone to share it or let it go,
  // trying again after short pauses (1 ms, growing to 16 ms) that hold nothing. True once held;
  // false when such a user held it alone all that time. Throws as TakeAlone.
  bool Share(std::uint32_t timeoutMs);
  // Lets go of the hold; nothing without one.
  void Leave();

  bool HoldsAlone() const;
  bool Holds() const;

  const std::string& GetName() const { return name_; }
  // The users' file's path, for messages.
  std::string GetObjectPath() const;
  // Who holds the thing alone, for a message (InterProcessLock::DescribeHolder's forms).
  std::string DescribeAloneHolder() const;
  // Every process that holds the thing, alone or shared, for a message (in DescribeAloneHolder's
  // forms, joined by ", ").
  std::string DescribeUsers() const;

 private:
  std::string name_;
  UseFileEntry* entry_ = nullptr;
};

}  // namespace vexa::templates::platform
