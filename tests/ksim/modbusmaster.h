// A libmodbus RTU master on the simulator's port, for the simulator's own
// tests (never the program's link code).
#pragma once

#include <modbus/modbus.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace ksimtest {

class Master {
public:
    // The response timeout by default is long enough for a simulator slowed
    // by a sanitizer on a busy machine; only requests meant to go
    // unanswered wait it out. byteMs < 0 keeps libmodbus's own.
    explicit Master(const std::string &path, int baud = 115200, int responseMs = 1000, int byteMs = -1)
    {
        ctx = modbus_new_rtu(path.c_str(), baud, 'N', 8, 1);
        if (!ctx)
            return;
        modbus_set_slave(ctx, 1);
        modbus_set_response_timeout(ctx, uint32_t(responseMs / 1000), uint32_t(responseMs % 1000) * 1000);
        if (byteMs >= 0)
            modbus_set_byte_timeout(ctx, 0, uint32_t(byteMs) * 1000);
        connected = modbus_connect(ctx) == 0;
    }
    ~Master()
    {
        if (ctx) {
            if (connected)
                modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    Master(const Master &) = delete;
    Master &operator=(const Master &) = delete;

    // Number of registers written, or -1 with errno set.
    int write(int address, std::vector<uint16_t> words)
    {
        errno = 0;
        return modbus_write_registers(ctx, address, int(words.size()), words.data());
    }

    // Number of registers read into *words, or -1 with errno set.
    int read(int address, int count, std::vector<uint16_t> *words)
    {
        words->assign(size_t(count), 0);
        errno = 0;
        return modbus_read_registers(ctx, address, count, words->data());
    }

    modbus_t *ctx = nullptr;
    bool connected = false;
};

} // namespace ksimtest
