// The fixed texts of the report as the tests expect them, each written once, as printed.
#pragma once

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

}  // namespace texts
