// Namespaces and mounts of a process's own: the mechanism under bmsbed's bed and the tests'
// emulated device paths alike. The kernel serves what is mounted here as any other file, with
// nothing interposed, and nobody outside the namespaces sees it. Each call that can fail returns
// false with the reason in `why`.
#pragma once

#include <sys/types.h>

#include <string>

namespace bms::bed {

// Moves the calling single-threaded process into a new user namespace, and into the new
// namespaces of `clone_flags` (CLONE_NEWNS, CLONE_NEWNET, ...) owned by it, where its user and
// group are `inside`: it has every capability over those namespaces, and a uid the parent
// namespace knows as this process's is seen as `inside` there.
bool EnterUserNamespace(int clone_flags, uid_t inside, std::string *why);

// True when the calling process is in a user namespace other than the machine's first one.
bool InNestedUserNamespace();

// Moves the calling process into a mount namespace of its own, inside a user namespace of its
// own when it lacks the privilege (the process must then be single-threaded), with every mount
// private.
bool EnterPrivateMounts(std::string *why);

// A tmpfs on the existing directory `dir`, checked to be in place: whatever is written next
// would go to the machine's own directory otherwise.
bool MountTmpfs(const std::string &dir, const std::string &options, std::string *why);

// After EnterPrivateMounts: /dev as a tmpfs holding nothing but the bed's own entries
// (description.h): the machine's null, zero, full, random and urandom, bound in, and the fd,
// stdin, stdout and stderr links.
bool MountEmptyDev(std::string *why);

// Takes away the last mount at `dir`, with everything mounted below it.
bool Unmount(const std::string &dir, std::string *why);

// `path` created or emptied, holding exactly `text`.
bool WriteText(const std::string &path, const std::string &text);

// Every missing directory of the absolute `dir`, made as mkdir -p does.
bool MakeDirectories(const std::string &dir, std::string *why);

// false, with `what` and the errno's text in `why`.
bool Fail(std::string *why, const std::string &what);

}  // namespace bms::bed
