// The fixed texts of the report as the tests expect them, each written once, as printed: the labels
// of its lines, the texts a query fails with, and the system errors' texts that tests script a kernel
// to answer with. Whole expected lines (link lines with their state word, address and route lines)
// are written out where they are checked; so are the system errors' texts in the test of the rule
// that words them (ErrorText).
#pragma once

#include <cstdint>
#include <string>

namespace texts {

// The veth step's lines, without their three leading spaces.
inline const std::string vethInterface = "Veth interface";
inline const std::string peerInNamespace = "Peer in namespace:";
inline const std::string interfacesInNamespace = "Interfaces in namespace:";
inline const std::string routesInNamespace = "Routes in namespace:";
inline const std::string peerNotFound = "Peer not found — may be deleted or hidden";
inline const std::string couldNotScan = "Could not scan netns dir";

// The heading of the last section.
inline const std::string mainRoutes = "Routes in main namespace:";

// The beginnings of the lines that end a run early; the error text follows after one space.
inline const std::string errorCurrentNamespace = "Error getting current namespace:";
inline const std::string errorListingLinks = "Error listing links:";
inline const std::string errorReturning = "Error returning to starting namespace:";

// The text of an address record without an address.
inline const std::string noAddress = "<nil>";

// What the exchange with the kernel fails with.
inline const std::string shortResponse = "Got short response from netlink";
inline const std::string invalidArgument = "invalid argument";
inline const std::string incomplete = "results may be incomplete or inconsistent";
inline const std::string timedOut = "resource temporarily unavailable";
inline std::string wrongSender(int32_t got) { return "Wrong sender portid " + std::to_string(got) + ", expected 0"; }
inline std::string wrongSequence(int32_t got, int32_t expected) {
  return "Wrong Seq nr " + std::to_string(got) + ", expected " + std::to_string(expected);
}

// System errors as the report words them, for the errors the tests' kernels answer with.
inline const std::string noSuchDevice = "no such device";
inline const std::string notPermitted = "operation not permitted";
inline const std::string busy = "device or resource busy";
inline const std::string messageTooLong = "message too long";
// What the scripted transport fails with once its answers are used up.
inline const std::string notConnected = "transport endpoint is not connected";

}  // namespace texts
