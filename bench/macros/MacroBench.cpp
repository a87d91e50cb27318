// Times the macro interpreter on loop, string and call workloads and the same
// programs in python3, and prints the ratio (below 1 means faster than CPython).

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "macros/MacroEngine.h"

namespace {

struct TWorkload {
    const char* Name;
    const char* Pascal;  // defines function Work(n: Integer): Integer
    const char* Python;  // defines work(n)
    int N;
};

const TWorkload kWorkloads[] = {
    {"loops",
     R"(function Work(n: Integer): Integer;
        var i, j, total: Integer;
        begin
          total := 0;
          for i := 1 to n do
          begin
            j := i;
            while j > 0 do
            begin
              if j mod 3 = 0 then total := total + j div 3 else total := total xor j;
              j := j div 2;
            end;
            total := total mod 1000003;
          end;
          Result := total;
        end;)",
     R"(def work(n):
    total = 0
    for i in range(1, n + 1):
        j = i
        while j > 0:
            if j % 3 == 0:
                total = total + j // 3
            else:
                total = total ^ j
            j = j // 2
        total = total % 1000003
    return total
)",
     300000},
    {"strings",
     R"(function Work(n: Integer): Integer;
        var i, j, total: Integer;
            s, t: string;
        begin
          total := 0;
          for i := 1 to n do
          begin
            s := '';
            for j := 1 to 20 do
              s := s + IntToStr((i + j) mod 7) + ',';
            t := UpperCase(Copy(s, 3, 10)) + 'x';
            if Pos('5', s) > 0 then total := total + Length(s) + Ord(t[1]);
            s := StringReplace(s, ',', '; ', [rfReplaceAll]);
            if s[1] = '3' then Inc(total);
            total := (total + Length(s) * 3) mod 1000003;
          end;
          Result := total;
        end;)",
     R"(def work(n):
    total = 0
    for i in range(1, n + 1):
        s = ''
        for j in range(1, 21):
            s = s + str((i + j) % 7) + ','
        t = s[2:12].upper() + 'x'
        if s.find('5') + 1 > 0:
            total = total + len(s) + ord(t[0])
        s = s.replace(',', '; ')
        if s[0] == '3':
            total += 1
        total = (total + len(s) * 3) % 1000003
    return total
)",
     100000},
    {"calls",
     R"(function Fib(k: Integer): Integer;
        begin
          if k < 2 then Result := k else Result := Fib(k - 1) + Fib(k - 2);
        end;
        function Work(n: Integer): Integer;
        begin
          Result := Fib(n);
        end;)",
     R"(def fib(k):
    if k < 2:
        return k
    return fib(k - 1) + fib(k - 2)
def work(n):
    return fib(n)
)",
     27},
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Best of three runs, to keep noise from other processes out.
bool RunPascal(const TWorkload& w, double& seconds, std::string& result) {
    qm::TMacroProgram prog;
    std::string text =
        std::string(w.Pascal) + "\nprocedure Bench(N: Integer; var Res: string); begin Res := IntToStr(Work(N)); end;";
    if (!prog.Compile(text)) {
        for (auto& m : prog.Messages()) std::cerr << m << "\n";
        return false;
    }
    prog.Prepare();
    seconds = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
        qm::TMacroCall call = prog.FindProcedure("Bench");
        call.SetParam("N", std::to_string(w.N));
        auto t0 = std::chrono::steady_clock::now();
        call.Call();
        seconds = std::min(seconds, Seconds(std::chrono::steady_clock::now() - t0));
        result = call.GetParam("Res");
    }
    return true;
}

bool RunPython(const TWorkload& w, double& seconds, std::string& result) {
    char path[] = "/tmp/qm_macro_bench_XXXXXX.py";
    int fd = mkstemps(path, 3);
    if (fd < 0) return false;
    close(fd);
    {
        std::ofstream f(path);
        f << w.Python << "\nimport time\nbest = 1e9\nfor _ in range(3):\n"
          << "    t0 = time.perf_counter()\n    r = work(" << w.N << ")\n"
          << "    best = min(best, time.perf_counter() - t0)\n"
          << "print(r, best)\n";
    }
    std::string cmd = std::string("python3 ") + path;
    FILE* p = popen(cmd.c_str(), "r");
    bool ok = false;
    if (p) {
        char buf[256] = {};
        if (fgets(buf, sizeof buf, p)) {
            char res[128] = {};
            ok = std::sscanf(buf, "%127s %lf", res, &seconds) == 2;
            result = res;
        }
        ok = pclose(p) == 0 && ok;
    }
    std::remove(path);
    return ok;
}

}  // namespace

// Arguments, if any, name the workloads to run.
int main(int argc, char** argv) {
    std::printf("%-8s %12s %12s %8s  %s\n", "workload", "macro s", "python3 s", "ratio", "result");
    int failures = 0;
    for (const TWorkload& w : kWorkloads) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == w.Name;
        if (!wanted) continue;
        double ps = 0, ys = 0;
        std::string pr, yr;
        if (!RunPascal(w, ps, pr)) {
            std::printf("%-8s macro program failed\n", w.Name);
            ++failures;
            continue;
        }
        if (!RunPython(w, ys, yr)) {
            std::printf("%-8s %12.4f %12s %8s  %s\n", w.Name, ps, "n/a", "n/a", pr.c_str());
            continue;
        }
        std::printf("%-8s %12.4f %12.4f %8.2f  %s%s\n", w.Name, ps, ys, ps / ys, pr.c_str(),
                    pr == yr ? "" : (" MISMATCH python=" + yr).c_str());
        failures += pr != yr;
    }
    return failures ? 1 : 0;
}
