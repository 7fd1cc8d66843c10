// System call filters that a test installs in a process of its own: for good, and for every
// process that process starts from then on. Only system calls: safe between fork and exec.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace test_support {

// Installs `rules`, which run with the call's number loaded (calls of another architecture are
// allowed); false when the kernel took no filter.
template <size_t N> bool install_system_call_filter(const sock_filter (&rules)[N]) {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#else
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[N + 4] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (size_t i = 0; i < N; i++) {
        filter[4 + i] = rules[i];
    }
    sock_fprog program{static_cast<unsigned short>(N + 4), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    (void)rules;
    return false;
#endif
}

// From now on pidfd_open fails with ENOSYS, as on a kernel without process descriptors (before
// 5.3) or in a sandbox that does not know the call.
inline bool refuse_process_descriptors() {
    const sock_filter rules[] = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_system_call_filter(rules);
}

} // namespace test_support
