#include "vexa_test/SystemCallStepper.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

namespace vexa_test {
namespace {

// Calls that pass unseen: the memory, stacks and threads of the runtime (the sanitizers'
// allocators among them, and AddressSanitizer's look at the signal stack before _exit, which
// fails the child's exit where it fails), the child's handing over of the listener, and its end.
constexpr long kUnseen[] = {
    __NR_mmap,   __NR_munmap, __NR_mprotect,       __NR_madvise,     __NR_mremap,
    __NR_brk,    __NR_futex,  __NR_sendmsg,        __NR_exit,        __NR_exit_group,
    __NR_gettid, __NR_getpid, __NR_rt_sigprocmask, __NR_sched_yield, __NR_sigaltstack,
};

// Installs the filter in this process and answers the listener's descriptor; -1 on failure.
int InstallNotifyingFilter() {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const auto unseen = static_cast<unsigned char>(std::size(kUnseen));
  for (unsigned char i = 0; i < unseen; ++i) {
    // Jumps to the ALLOW after the NOTIFY that closes the list.
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(kUnseen[i]),
                              static_cast<unsigned char>(unseen - i), 0));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// A message of one byte with room for one descriptor passed along (SCM_RIGHTS).
class DescriptorMessage {
 public:
  DescriptorMessage() {
    message_.msg_iov = &part_;
    message_.msg_iovlen = 1;
    message_.msg_control = control_;
    message_.msg_controllen = sizeof(control_);
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  msghdr* get() { return &message_; }

 private:
  char data_ = 0;
  iovec part_{&data_, 1};
  alignas(cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
  msghdr message_{};
};

bool SendDescriptor(int channel, int descriptor) {
  DescriptorMessage message;
  cmsghdr* header = CMSG_FIRSTHDR(message.get());
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
  return sendmsg(channel, message.get(), 0) == 1;
}

int ReceiveDescriptor(int channel) {
  DescriptorMessage message;
  if (recvmsg(channel, message.get(), MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(message.get());
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int descriptor = -1;
  std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
  return descriptor;
}

// Answers the child's stopped calls until it has ended.
void Supervise(int listener, pid_t child, std::size_t at, const CallStop& stop, SteppedRun& run) {
  seccomp_notif_sizes sizes{};
  if (syscall(__NR_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
  std::vector<unsigned char> request(
      std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<unsigned char> response(
      std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  for (;;) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((waiting.revents & POLLIN) == 0) return;  // the child has ended
    std::fill(request.begin(), request.end(), 0);
    auto* call = reinterpret_cast<seccomp_notif*>(request.data());
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call) != 0) {
      if (errno == EINTR || errno == ENOENT) continue;
      return;
    }
    int error = 0;
    if (run.calls == at) {
      run.stoppedAt = call->data.nr;
      error = stop(call->data.nr);
    }
    ++run.calls;
    run.numbers.push_back(call->data.nr);
    if (error == kKillAtCall) {
      // The call never runs: the child ends while it waits, and the listener then reports that.
      kill(child, SIGKILL);
      continue;
    }
    std::fill(response.begin(), response.end(), 0);
    auto* answer = reinterpret_cast<seccomp_notif_resp*>(response.data());
    answer->id = call->id;
    if (error != 0) {
      answer->error = -error;
    } else {
      answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer);
  }
}

}  // namespace

SteppedRun StopAtCall(std::size_t at, const CallStop& stop, const std::function<int()>& work) {
  SteppedRun run;
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    ::close(channel[0]);
    const int listener = InstallNotifyingFilter();
    if (listener < 0 || !SendDescriptor(channel[1], listener)) _exit(127);
    _exit(work());
  }
  ::close(channel[1]);
  const int listener = child > 0 ? ReceiveDescriptor(channel[0]) : -1;
  ::close(channel[0]);
  if (listener >= 0) {
    Supervise(listener, child, at, stop, run);
    ::close(listener);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exited = true;
    run.status = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace vexa_test
