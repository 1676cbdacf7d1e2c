/*
 * Judges from a module's bytes on disk whether it can be mapped whole, without loading it.
 * unloadableModule opens the file once and reads everything through that descriptor, so the mode,
 * the size and the headers all describe the same file. The checks go from the file's mode to the
 * ELF header, then to the program headers and the section headers with the ranges they name, and
 * later ones rely on fields that earlier ones have settled. The first check that fails gives its
 * reason as text.
 */
#include "platform/linux/module_file.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include "platform/linux/regular_file.h"

namespace orvane::linux_platform {

namespace {

constexpr unsigned char buildClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char buildByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// The machine this code was built for; 0 where it is not listed here (not checked).
constexpr std::uint16_t buildMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__i386__)
    EM_386;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#elif defined(__powerpc64__)
    EM_PPC64;
#elif defined(__s390x__)
    EM_S390;
#else
    0;
#endif

// Whether [offset, offset + size) lies inside a file of fileSize bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // Subtracts rather than adding offset and size, since that sum could wrap around in 64 bits; the
  // first test keeps the subtraction from going below zero. In a file of 100 bytes, offset 90 with
  // size 10 fits and with size 11 does not, while offset 100 fits only with size 0.
  return offset <= fileSize && size <= fileSize - offset;
}

// Reads size bytes at offset; false when the file gives fewer.
bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // pread may give fewer bytes than asked for, so each turn asks for the rest at its own offset.
    const ssize_t count = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    // Zero is the end of the file: one that shrank after its size was taken fails here instead of
    // looping for ever.
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

std::string cutShort(const std::string& what, std::uint64_t end, std::uint64_t fileSize) {
  return "is cut short: " + what + " ends at byte " + std::to_string(end) + ", past its end (" +
         std::to_string(fileSize) + " bytes)";
}

}  // namespace

std::optional<std::string> unloadableModule(const std::string& path) {
  auto opened = openRegularFile(path, maximumModuleSize, {.owner = FileOwner::userOrRoot});
  if (auto* problem = std::get_if<FileProblem>(&opened)) return problem->what;
  const RegularFile& file = std::get<RegularFile>(opened);
  const struct stat& status = file.status();
  // Whoever may write the module may run code in every host that loads it.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "may be written by other users (mode " + modeText(status.st_mode) + ")";
  }
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);

  ElfW(Ehdr) header{};
  if (fileSize < sizeof header || !readAt(file.fd(), &header, sizeof header, 0)) {
    return "is not a shared object: it is shorter than an ELF header";
  }
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return "is not a shared object: it does not start with an ELF header";
  }
  // The class and byte order come first because ElfW lays the header out as this build does:
  // e_version and e_machine mean something only once those two match. e_ident is plain bytes, at
  // the same place in either class.
  if (header.e_ident[EI_CLASS] != buildClass || header.e_ident[EI_DATA] != buildByteOrder ||
      header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT ||
      (buildMachine != 0 && header.e_machine != buildMachine)) {
    return "was built for another kind of machine";
  }
  if (header.e_type != ET_DYN) return "is not a shared object (its ELF type is not ET_DYN)";
  // The table is read below as an array of this build's Phdr, so another entry size would misplace
  // every entry after the first. PN_XNUM says that the real count is kept elsewhere, and such a
  // file is refused rather than followed.
  if (header.e_ehsize < sizeof header || header.e_phentsize != sizeof(ElfW(Phdr)) ||
      header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
    return "has a damaged ELF header";
  }

  const std::uint64_t programHeadersSize = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (!inside(header.e_phoff, programHeadersSize, fileSize)) {
    return cutShort("its program headers", header.e_phoff + programHeadersSize, fileSize);
  }
  // Allocated only after the table was found to lie inside the file, so a false count cannot ask
  // for more memory than the file has bytes.
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(file.fd(), segments.data(), programHeadersSize, header.e_phoff)) {
    return "cannot be read: its program headers";
  }
  bool loads = false;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (!inside(segment.p_offset, segment.p_filesz, fileSize)) {
      return cutShort("its segment " + std::to_string(i), segment.p_offset + segment.p_filesz,
                      fileSize);
    }
    if (segment.p_type == PT_LOAD) {
      // The opposite is normal: memory beyond the file's bytes is filled with zeros, as for .bss.
      if (segment.p_filesz > segment.p_memsz) return "has a damaged segment " + std::to_string(i);
      loads = true;
    }
  }
  if (!loads) return "has no segment to load";

  // The linker writes the section headers last, so a file cut by even one byte loses
  // part of them.
  if (header.e_shnum != 0 || header.e_shoff != 0) {
    if (header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0) {
      return "has a damaged ELF header";
    }
    const std::uint64_t sectionHeadersSize = std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr));
    if (!inside(header.e_shoff, sectionHeadersSize, fileSize)) {
      return cutShort("its section headers", header.e_shoff + sectionHeadersSize, fileSize);
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(file.fd(), sections.data(), sectionHeadersSize, header.e_shoff)) {
      return "cannot be read: its section headers";
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const ElfW(Shdr)& section = sections[i];
      // A SHT_NOBITS section such as .bss has a size but no bytes in the file, so its range may
      // pass the end of a whole file; a SHT_NULL entry describes nothing.
      if (section.sh_type == SHT_NOBITS || section.sh_type == SHT_NULL) continue;
      if (!inside(section.sh_offset, section.sh_size, fileSize)) {
        return cutShort("its section " + std::to_string(i), section.sh_offset + section.sh_size,
                        fileSize);
      }
    }
  }
  return std::nullopt;
}

}  // namespace orvane::linux_platform
