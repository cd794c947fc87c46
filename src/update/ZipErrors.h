#pragma once

#include <stdexcept>
#include <string_view>

namespace callvane {

// Texts raised through cZip's Error event. Tests use the same constants.
namespace zip_error {

// Inflate decoder and stored copy.
inline constexpr std::string_view kInStreamDepleted = "InStream depleated";
inline constexpr std::string_view kInvalidBlockSize = "Invalid block size";
inline constexpr std::string_view kOutStreamOverflow = "OutStream overflow";
inline constexpr std::string_view kErrorInCompressedData = "Error in compressed data";
inline constexpr std::string_view kNoLastLength = "Dynamic tree: no last Length";
inline constexpr std::string_view kTooManyLengths = "Dynamic tree: too many Lengths";
inline constexpr std::string_view kDynamicOverSubscribed = "Dynamic tree: Huffman tree over subscribe";
inline constexpr std::string_view kStaticOverSubscribed = "Static tree: Huffman tree over subscribe";

// Archive reader.
inline constexpr std::string_view kErrorMappingFile = "Error mapping file ";  // followed by the path
inline constexpr std::string_view kUnknownHeader = "Unknown header";
inline constexpr std::string_view kInvalidCenterHeader = "Invalid center header";
inline constexpr std::string_view kInvalidSignature = "Invalid signature";
inline constexpr std::string_view kEncryptionNotSupported = "Encryption not supported";
inline constexpr std::string_view kUnReduceNotSupported = "UnReduce not supported";
inline constexpr std::string_view kCompressionNotSupported = "Compression not supported";
inline constexpr std::string_view kErrorCreatingFolder = "Error creating folder";
inline constexpr std::string_view kErrorCreatingOutputFolder = "Error creating output folder";

// Our own checks: names that would leave the target folder, links on the way there,
// corrupt data and archives that would fill the disk.
inline constexpr std::string_view kUnsafeFileName = "Unsafe file name";
inline constexpr std::string_view kSymbolicLinkInPath = "Symbolic link in path";
inline constexpr std::string_view kCrcError = "CRC error";
inline constexpr std::string_view kOutputLimitExceeded = "Output limit exceeded";
inline constexpr std::string_view kArchiveChanged = "Archive changed while reading";

// Descriptions of the decoder failures that are not raised through Error but end
// cZip::Unzip with a ZipFailure.
inline constexpr std::string_view kNoMatchingCode = "Invalid compressed data: no matching code";
inline constexpr std::string_view kBadLengthSymbol = "Invalid compressed data: length symbol out of range";
inline constexpr std::string_view kDistanceTooFar = "Invalid compressed data: distance too far back";
inline constexpr std::string_view kWritePastOutput = "Invalid compressed data: output overflow";

}  // namespace zip_error

// A failure that cZip does not raise through Error but passes on to its caller, after
// releasing every file it holds.
class ZipFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace callvane
