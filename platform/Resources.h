// Named binary blobs compiled into the executable (generated at build time from
// the readable sources in resources/). Read-only after start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora {

// The bytes of the resource called name (names compared without case), or nothing.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name);

// For tests and tools: adds or replaces a resource at run time. The bytes must
// outlive every use. Not thread-safe against concurrent FindResource.
void RegisterResource(std::string_view name, std::span<const std::uint8_t> bytes);
void UnregisterResource(std::string_view name);

struct EmbeddedResource {
    const char* name;
    const std::uint8_t* data;
    std::size_t size;
};

// Defined by the generated source of resources/.
std::span<const EmbeddedResource> EmbeddedResources();

}  // namespace velmora
