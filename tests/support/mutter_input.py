#!/usr/bin/env python3
"""kiv_mutterinput: input for a headless mutter through its RemoteDesktop D-Bus API.

Talks to the mutter of the session bus in DBUS_SESSION_BUS_ADDRESS. At start it sets the
monitor's scale (argv[1], default 1: ApplyMonitorsConfig, for a virtual monitor big enough to
offer it), opens a remote-desktop session with a screen-cast stream of the monitor (absolute
pointer motion needs one), and sends one harmless event of each kind: the headless seat has no
keyboard or pointer before its first event, and without them no window gets keyboard focus.
The session is tied to this process's bus connection: it lives as long as this runs.

One command a line on stdin, each answered "ok" (or "error: ...") once mutter has taken it:
  at X Y           the pointer to X,Y in the desktop's logical units
  motion DX DY     relative motion, in logical units
  button CODE 1|0  press or release a Linux button code (BTN_LEFT = 272)
  wheel AXIS N     N notches on axis 0 (vertical, positive is down) or 1 (horizontal)
  key CODE 1|0     press or release a Linux key code (evdev)
  keysym SYM 1|0   press or release an X keysym (a number)
It prints "ready" once the seat has its devices.
"""
import sys
import time

from gi.repository import Gio, GLib

MUTTER = 'org.gnome.Mutter'
RD_NAME, RD_PATH = MUTTER + '.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop'
SC_NAME, SC_PATH = MUTTER + '.ScreenCast', '/org/gnome/Mutter/ScreenCast'
DC_NAME, DC_PATH = MUTTER + '.DisplayConfig', '/org/gnome/Mutter/DisplayConfig'
SESSION = RD_NAME + '.Session'


def call(bus, name, path, iface, method, args=None, reply=None):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 10000, None)


def wait_for_name(bus, name, deadline):
    while time.monotonic() < deadline:
        owned = call(bus, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
                     GLib.Variant('(s)', (name,)), '(b)')
        if owned.unpack()[0]:
            return True
        time.sleep(0.02)
    return False


def set_scale(bus, scale):
    serial, monitors, logical, _ = call(bus, DC_NAME, DC_PATH, DC_NAME, 'GetCurrentState', None,
                                        '(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})').unpack()
    (connector, _, _, _), modes, _ = monitors[0]
    mode = next((m for m in modes if m[6].get('is-current')), modes[0])
    if not any(abs(s - scale) < 1e-6 for s in mode[5]):
        raise RuntimeError('mode %s offers scales %s, not %s' % (mode[0], mode[5], scale))
    config = [(0, 0, float(scale), 0, True, [(connector, mode[0], {})])]
    call(bus, DC_NAME, DC_PATH, DC_NAME, 'ApplyMonitorsConfig',
         GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})', (serial, 1, config, {})))


def main():
    scale = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    deadline = time.monotonic() + 15
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name in (RD_NAME, SC_NAME, DC_NAME):
        if not wait_for_name(bus, name, deadline):
            print('error: mutter never offered %s' % name, flush=True)
            return 3
    if scale != 1.0:
        set_scale(bus, scale)
    session = call(bus, RD_NAME, RD_PATH, RD_NAME, 'CreateSession', None, '(o)').unpack()[0]
    session_id = call(bus, RD_NAME, session, 'org.freedesktop.DBus.Properties', 'Get',
                      GLib.Variant('(ss)', (SESSION, 'SessionId')), '(v)').unpack()[0]
    cast = call(bus, SC_NAME, SC_PATH, SC_NAME, 'CreateSession',
                GLib.Variant('(a{sv})', ({'remote-desktop-session-id': GLib.Variant('s', session_id)},)),
                '(o)').unpack()[0]
    stream = call(bus, SC_NAME, cast, SC_NAME + '.Session', 'RecordMonitor',
                  GLib.Variant('(sa{sv})', ('', {})), '(o)').unpack()[0]
    call(bus, RD_NAME, session, SESSION, 'Start')

    def rd(method, signature, *args):
        call(bus, RD_NAME, session, SESSION, method, GLib.Variant(signature, args))

    def at(x, y):
        # The stream's size is known only once it started: until then mutter refuses positions.
        for _ in range(200):
            try:
                rd('NotifyPointerMotionAbsolute', '(sdd)', stream, x, y)
                return
            except GLib.Error:
                time.sleep(0.02)
        rd('NotifyPointerMotionAbsolute', '(sdd)', stream, x, y)

    # A device of each kind for the seat: a shift tap, the pointer to the top left corner.
    shift_l = 0xffe1
    rd('NotifyKeyboardKeysym', '(ub)', shift_l, True)
    rd('NotifyKeyboardKeysym', '(ub)', shift_l, False)
    at(0.0, 0.0)
    print('ready', flush=True)

    commands = {
        'at': lambda x, y: at(float(x), float(y)),
        'motion': lambda dx, dy: rd('NotifyPointerMotionRelative', '(dd)', float(dx), float(dy)),
        'button': lambda code, pressed: rd('NotifyPointerButton', '(ib)', int(code), pressed == '1'),
        'wheel': lambda axis, n: rd('NotifyPointerAxisDiscrete', '(ui)', int(axis), int(n)),
        'key': lambda code, pressed: rd('NotifyKeyboardKeycode', '(ub)', int(code), pressed == '1'),
        'keysym': lambda sym, pressed: rd('NotifyKeyboardKeysym', '(ub)', int(sym, 0), pressed == '1'),
    }
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            commands[words[0]](*words[1:])
            # A call of the session's own answers once mutter has queued the event; a round trip
            # to the bus's peer after it sees it handled.
            call(bus, RD_NAME, RD_PATH, 'org.freedesktop.DBus.Peer', 'Ping')
            print('ok', flush=True)
        except (KeyError, TypeError, ValueError) as e:
            print('error: %s: %s' % (line.strip(), e), flush=True)
        except GLib.Error as e:
            print('error: %s' % e.message, flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
