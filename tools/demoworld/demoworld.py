"""The demo world: every record the world-server stand-in sends, built from
named fields.

The byte layouts of the session and region messages and of the resources are
written here once; scenario.py only decides what to send when. All integers
are big-endian, all texts cp949. Nothing here imports the client's code: this
is an independent reading of the wire formats.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imagegen"))
import imagegen  # noqa: E402

import extimages as ext  # external images and the arrival sound

# Session pseudo-object and region noids.
NOID_REGION = 0
NOID_SESSION = 10

# Messages to the session (noid 10).
MSG_UPGRADE_START = 7
MSG_UPGRADE_CHUNK = 8
MSG_UPGRADE_END = 9
MSG_KEEPALIVE_INTERVAL = 10
MSG_LOGIN = 11
MSG_LOGIN_REPLY = 12
MSG_AVATAR_LOGIN = 13
MSG_SESSION_END = 14
MSG_LOGIN_ERROR = 15
MSG_UPDATE_START = 16
MSG_UPDATE_CHUNK = 17
MSG_UPDATE_END = 18
MSG_KEEPALIVE = 19
MSG_ACTIVITY = 20
MSG_READY = 24

# Messages to the region (noid 0).
MSG_REGION_NEW = 100
MSG_REGION_HERE_IS = 101

# Test messages: the region class answers PING with a notice REPORT.
MSG_REPORT = 5000
MSG_PING = 5001

# Chat. The client hands a typed line to its own avatar as the local
# message 71; the avatar's method says it to the world (SAY, to the region),
# and the world shows every spoken line by sending SHOW to the speaking
# avatar, whose method puts up the balloon. A page (109) goes straight to the
# server.
MSG_CHAT_LINE = 71
MSG_PAGE = 109
MSG_SAY = 300
MSG_SHOW = 301
# Modes of SAY and SHOW (balloon types): speech, thought, whisper.
CHAT_SPEAK, CHAT_THINK, CHAT_WHISPER = 0, 1, 2

# Resource types.
RT_CLASS = 1
RT_SOUND = 3
RT_MESSAGE_LAYOUT = 4
RT_IMAGE = 2
RT_SCRIPT = 5
RT_TYPE_LAYOUT = 10

# Resource versions: the first resource sent carries BASE_VERSION (real
# versions are 2 and up), each later one the next number, as a world grows.
# The store reports the version of the last resource it completed, so a
# store cut off in the middle of an update asks for the rest. WORLD_VERSION
# (below) is the newest.
BASE_VERSION = 2

# Layouts of the class definition record (type 1) and of script texts
# (type 5). The class record is 64 bytes in memory: capacity at 2, the
# method count at 48, the method id array at 56, the object layout text at
# 60. A script record is the message number it handles, the text's size
# and the text.
CLASS_LAYOUT = ("b u2 cid; b u1 capacity; b c pad1, 45; b u2 nmeth; b c pad2, 6; "
                "b u4 methods, nmeth; b s objdef;;")
SCRIPT_LAYOUT = "b u4 msg; b u4 size; b s text;;"

# Layouts of the cooked messages the demo world uses.
MESSAGE_LAYOUTS = {
    70: "b u2 kind; b u2 pad; b s text;;",  # system balloon
    MSG_REPORT: "b s text;;",
    MSG_PING: "b u2 tag;;",
    MSG_CHAT_LINE: "b u2 actor; b u2 actor2; b u2 actor3; b u2 mode; b s text;;",
    MSG_PAGE: "b u2 personal; b s target; b s text;;",
    MSG_SAY: "b u2 mode; b s text;;",
    MSG_SHOW: "b u2 speaker; b u2 mode; b s text;;",
}

# Fixed sizes.
LOGIN_SIZE = 288
AVATAR_LOGIN_SIZE = 72
LOGIN_REPLY_SIZE = 276
AVATAR_SLOTS = 8
OBJECT_WIRE_SIZE = 120


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def text(value):
    """A text as the client holds it: cp949 bytes."""
    return value.encode("cp949") if isinstance(value, str) else bytes(value)


def fixed_text(value, width):
    """A text in a fixed field of width bytes, cut so that its last byte is
    always the terminating zero."""
    raw = text(value)[:width - 1]
    return raw + bytes(width - len(raw))


def zstring(value):
    return text(value) + b"\0"


def resource_id(rtype, number):
    return ((rtype & 0xFF) << 16) | (number & 0xFFFF)


class Resource:
    """One resource of the store: its raw id, version and stored bytes."""

    def __init__(self, rtype, number, data, version=BASE_VERSION, name=""):
        self.rtype = rtype
        self.number = number
        self.data = bytes(data)
        self.version = version
        self.name = name

    @property
    def id(self):
        return resource_id(self.rtype, self.number)

    def __repr__(self):
        return "Resource(%#010x v%d %d bytes %s)" % (self.id, self.version, len(self.data), self.name)


# ---- resources ---------------------------------------------------------

def layout_resource(rtype, number, definition, name=""):
    """A struct definition text (types 4 and 10), stored with its zero."""
    return Resource(rtype, number, zstring(definition), name=name)


def script_record(message_number, script):
    """Stored form of a script text (type 5): u32 message number, u32 size
    of the text with its zero, the text and its zero."""
    body = zstring(script)
    return be32(message_number) + be32(len(body)) + body


def object_layout(capacity, extra=""):
    """The object layout text of a class: the 144-byte prefix the client
    reads directly, then one content slot per unit of capacity, then the
    class's own fields. Fields marked c stay in the client; the rest travel
    (OBJECT_WIRE_SIZE bytes of prefix on the wire)."""
    layout = ("b u2 class; b c p2, 2; b c name, 32; c u4 rinfo; c u4 waiters; c u4 state; "
              "c u2 bcolor; c u2 w50; c u4 r52; b u4 layer; b u2 noid; b u2 container; "
              "b i2 x; b i2 y; b i2 z; b u2 facing; b i2 variant; b c p74, 2; b c image, 36; "
              "b u4 imagever; b u2 style; b c colors, 16; b c p134, 2; c u2 w136; "
              "c u2 stateidx; b i2 ncontents; b c p142, 2;")
    if capacity:
        layout += " c u2 slots, %d;" % capacity
    if extra:
        layout += " " + extra
    return layout + ";"


def class_record(class_number, capacity, method_ids, layout):
    """Stored form of a class definition (type 1), as CLASS_LAYOUT reads
    it: u16 class, u8 capacity, 45 pad, u16 method count, 6 pad, the method
    ids (u32 each, type 5 resource ids), the object layout text."""
    out = be16(class_number) + bytes([capacity & 0xFF]) + bytes(45)
    out += be16(len(method_ids)) + bytes(6)
    for mid in method_ids:
        out += be32(mid)
    return out + zstring(layout)


# ---- region objects ----------------------------------------------------

class WorldObject:
    """One object of the region, by its named fields."""

    def __init__(self, noid, cls, name, x=0, y=0, z=0, container=0, facing=0, variant=0,
                 layer=0, style=5, image="", imagever=0, colors=b"", ncontents=0, extra=b""):
        self.noid = noid
        self.cls = cls
        self.name = name
        self.x, self.y, self.z = x, y, z
        self.container = container
        self.facing = facing
        self.variant = variant
        self.layer = layer
        self.style = style
        self.image = image
        self.imagever = imagever
        self.colors = bytes(colors)
        self.ncontents = ncontents
        self.extra = bytes(extra)  # the class's own fields after the prefix

    def wire(self):
        """The object's wire form under object_layout (no class fields)."""
        out = be16(self.cls) + bytes(2) + fixed_text(self.name, 32)
        out += be32(self.layer) + be16(self.noid) + be16(self.container)
        out += be16(self.x) + be16(self.y) + be16(self.z)
        out += be16(self.facing) + be16(self.variant) + bytes(2)
        out += fixed_text(self.image, 36) + be32(self.imagever) + be16(self.style)
        out += (self.colors + bytes(16))[:16] + bytes(2)
        out += be16(self.ncontents) + bytes(2)
        assert len(out) == OBJECT_WIRE_SIZE
        return out + self.extra


def contents_vector(objects):
    """The region's contents: per object a u16 size and its wire form."""
    out = b""
    for obj in objects:
        w = obj.wire()
        out += be16(len(w)) + w
    return out


def pack_zero_runs(data):
    """The zero-run code: u32 unpacked count, then each non-zero byte as
    itself (0xFF doubled) and runs of zeros as 00 (one), FF r (2 to 254),
    or FF FE pairs of 254 and a remainder."""
    out = bytearray(be32(len(data)))
    run = 0

    def flush(r):
        if r == 1:
            out.append(0)
        elif r >= 2:
            pairs = (r - 1) // 254 if r > 254 else 0
            out.extend(b"\xff\xfe" * pairs)
            out.extend(bytes([0xFF, r - 254 * pairs]))

    for b in data:
        if b == 0:
            run += 1
            continue
        flush(run)
        run = 0
        out += b"\xff\xff" if b == 0xFF else bytes([b])
    flush(run)
    return bytes(out)


def unpack_zero_runs(packed):
    """Inverse of pack_zero_runs, for checks."""
    count = struct.unpack(">I", packed[:4])[0]
    out = bytearray()
    i = 4
    while i < len(packed) and len(out) < count:
        b = packed[i]
        i += 1
        if b != 0xFF:
            out.append(b)
        elif i < len(packed):
            k = packed[i]
            i += 1
            if k == 0xFF:
                out.append(0xFF)
            else:
                out += bytes(k)
    out = out[:count]
    return bytes(out) + bytes(count - len(out))


# ---- session and region messages ---------------------------------------

def login_reply(names, new_avatar=0, slots=None, avatars=None, logged_in=0, ignore_scope=0):
    """Message 12: u16 new-avatar flag @0, u16 0 @2, u32 name slots @4,
    u32 avatars of the account @8, u32 logged-in mask @12 (bit i = slot i),
    2 bytes @16, eight 32-byte names @18, u16 IgnoreScope @274."""
    names = list(names)[:AVATAR_SLOTS]
    if slots is None:
        slots = len(names)
    if avatars is None:
        avatars = sum(1 for n in names if n)
    out = be16(new_avatar) + be16(0) + be32(slots) + be32(avatars) + be32(logged_in) + bytes(2)
    for i in range(AVATAR_SLOTS):
        out += fixed_text(names[i] if i < len(names) else "", 32)
    out += be16(ignore_scope)
    assert len(out) == LOGIN_REPLY_SIZE
    return out


def login_error(message):
    """Message 15 without a layout: the payload is the text."""
    return zstring(message)


def keepalive_interval(seconds):
    """Message 10: four u32, the first the interval in seconds."""
    return be32(seconds) + bytes(12)


def update_start(items, total_bytes):
    return be32(items) + be32(total_bytes)


def update_chunk(rid, version, full_size, data, data_size=None):
    """Message 17: u32 id, u32 version, u32 full size (the resource's size
    in a single or first chunk, 0xFFFFFFFF in a middle one, 0 in the last),
    u32 chunk size, the bytes. data_size lets a test lie about the size."""
    if data_size is None:
        data_size = len(data)
    return be32(rid) + be32(version) + be32(full_size) + be32(data_size) + bytes(data)


def update_chunks(resource, chunk_size):
    """The update payloads of one resource, cut into chunk_size pieces."""
    data = resource.data
    if len(data) <= chunk_size:
        return [update_chunk(resource.id, resource.version, len(data), data)]
    out = []
    for at in range(0, len(data), chunk_size):
        piece = data[at:at + chunk_size]
        if at == 0:
            full = len(data)
        elif at + chunk_size >= len(data):
            full = 0
        else:
            full = 0xFFFFFFFF
        out.append(update_chunk(resource.id, resource.version, full, piece))
    return out


def upgrade_start(items, total_bytes):
    """Message 7: u16 items @0, u32 total bytes @4."""
    return be16(items) + bytes(2) + be32(total_bytes)


def upgrade_chunk(file_number, file_size, offset, data):
    """Message 8: u32 file (0 PATCHRUN.EXE, else PATCHRUN.DAT), u32 file
    size, u32 offset, u32 chunk size, the bytes."""
    return be32(file_number) + be32(file_size) + be32(offset) + be32(len(data)) + bytes(data)


def upgrade_chunks(file_number, data, chunk_size):
    return [upgrade_chunk(file_number, len(data), at, data[at:at + chunk_size])
            for at in range(0, max(len(data), 1), chunk_size)]


def region_here_is(objects, player_actor, help_texts=("", "", ""), player_flags=0,
                   perm_level=0, perm_flags=0):
    """Message 101: three 32-byte texts, u16 PlayerActor @96, u16 flags
    @98, u16 permission level @100, 2 bytes, u32 permission flags @104,
    u32 packed length @108, the zero-run packed contents from 112."""
    helps = list(help_texts) + ["", "", ""]
    out = b"".join(fixed_text(h, 32) for h in helps[:3])
    out += be16(player_actor) + be16(player_flags) + be16(perm_level) + bytes(2) + be32(perm_flags)
    packed = pack_zero_runs(contents_vector(objects))
    return out + be32(len(packed)) + packed


# ---- reading what the client sends -------------------------------------

def cut_text(raw):
    return raw.split(b"\0", 1)[0]


def parse_login(payload):
    """Message 11 by its fields; None when it is not 288 bytes."""
    if len(payload) != LOGIN_SIZE:
        return None
    version, zero, arch, ver, qdver, local = struct.unpack(">IHHHHH", payload[272:286])
    return {
        "acctname": cut_text(payload[0:256]),
        "onetimepass": cut_text(payload[256:272]),
        "dbversion": version,
        "arch": arch,
        "clientver": ver,
        "qdclientver": qdver,
        "install": local >> 8,
        "localver": local & 0xFF,
    }


def parse_avatar_login(payload):
    """Message 13 by its fields; None when it is not 72 bytes."""
    if len(payload) != AVATAR_LOGIN_SIZE:
        return None
    region = struct.unpack(">i", payload[32:36])[0]
    return {"avatarname": cut_text(payload[0:32]), "loginregion": region, "system": payload[38:70]}


# ---- the demo world itself ---------------------------------------------

CLASS_REGION = 20
CLASS_AVATAR = 21
CLASS_THING = 30
CLASS_HOLDER = 31

# The region's horizon: 512 puts a bottom-layer object at screen height y + z.
REGION_HORIZON = 512

# Environment scripts (type 5, numbers 1 and 2): what the client calls by
# name on every method delivery, arrival and click.
ENVIRONMENT = """\
proc executeMethod {x y noid msg mth num wvar} {
    eval [load-method $mth]
}
proc initObject {noid} {}
proc pointAt {noid x y kind} {}
catch {playSound 0 4 0 pend}
"""

# Balloon colours (colour numbers of the renderer's colour map): the
# user's own avatar in white on blue, everyone else in black on yellow.
ENVIRONMENT_COLORS = """\
proc assignAvatarBalloonColor {noid} {}
proc getBalloonBackColor {noid kind} {
    global PlayerActor
    if {$noid == $PlayerActor} {return 4}
    return 11
}
proc getBalloonForeColor {noid kind} {
    global PlayerActor
    if {$noid == $PlayerActor} {return 15}
    return 1
}
"""

# Method of the region class for MSG_PING: answers with a report, so that a
# test sees the world's scripts run.
REGION_PING = """\
notice 0 5000 {text pong}
"""

METHOD_REGION_PING = 10

# Avatar methods. The line of message 71 arrives escaped (no character is
# special to the script language) and travels on as it is; the balloon
# undoes the escapes.
AVATAR_SAY = """\
bind-message $msg line
notice 0 300 [list mode [@ line mode] text [@ line text]]
"""
AVATAR_SHOW = """\
bind-message $msg said
balloon [@ said speaker] [@ said text] [@ said mode]
"""
METHOD_AVATAR_SAY = 11
METHOD_AVATAR_SHOW = 12


def world_resources(base=BASE_VERSION):
    """Every resource of the demo world, in the order they are sent (the
    type layouts first: the client needs them to cook the rest), with
    versions rising from base in that order."""
    res = [
        layout_resource(RT_TYPE_LAYOUT, RT_CLASS, CLASS_LAYOUT, "class layout"),
        layout_resource(RT_TYPE_LAYOUT, RT_SCRIPT, SCRIPT_LAYOUT, "script layout"),
    ]
    for number, definition in sorted(MESSAGE_LAYOUTS.items()):
        res.append(layout_resource(RT_MESSAGE_LAYOUT, number, definition, "message %d" % number))
    res.append(Resource(RT_SCRIPT, 1, script_record(0, ENVIRONMENT), name="environment"))
    res.append(Resource(RT_SCRIPT, 2, script_record(0, ENVIRONMENT_COLORS), name="environment colours"))
    res.append(Resource(RT_SCRIPT, METHOD_REGION_PING, script_record(MSG_PING, REGION_PING),
                        name="region ping"))
    res.append(Resource(RT_CLASS, CLASS_REGION,
                        class_record(CLASS_REGION, 0, [resource_id(RT_SCRIPT, METHOD_REGION_PING)],
                                     object_layout(0, "b u2 horizon;")), name="region class"))
    res.append(Resource(RT_SCRIPT, METHOD_AVATAR_SAY, script_record(MSG_CHAT_LINE, AVATAR_SAY),
                        name="avatar says"))
    res.append(Resource(RT_SCRIPT, METHOD_AVATAR_SHOW, script_record(MSG_SHOW, AVATAR_SHOW),
                        name="avatar shows a line"))
    avatar_methods = [resource_id(RT_SCRIPT, METHOD_AVATAR_SAY), resource_id(RT_SCRIPT, METHOD_AVATAR_SHOW)]
    res.append(Resource(RT_CLASS, CLASS_AVATAR, class_record(CLASS_AVATAR, 4, avatar_methods, object_layout(4)),
                        name="avatar class"))
    res.append(Resource(RT_CLASS, CLASS_THING, class_record(CLASS_THING, 0, [], object_layout(0)),
                        name="thing class"))
    res.append(Resource(RT_CLASS, CLASS_HOLDER, class_record(CLASS_HOLDER, 2, [], object_layout(2)),
                        name="holder class"))
    for style, data in imagegen.demo_images():
        res.append(Resource(RT_IMAGE, style, data, name="image %d" % style))
    res.append(Resource(RT_SOUND, ext.ARRIVAL_SOUND, ext.arrival_sound(), name="arrival sound"))
    for i, r in enumerate(res):
        r.version = base + i
    return res


WORLD_VERSION = world_resources()[-1].version


AVATAR_NOID = 1000
# The second avatar of the region, played by the stand-in.
FRIEND_NOID = 1008
FRIEND_NAME = "친구"
FRIEND_GREETING = "안녕하세요! 데모 광장에 오신 것을 환영합니다."
FRIEND_WHISPER = "여기서는 TO:친구 라고 쓰면 저에게 귓속말이 됩니다."
FRIEND_ANSWER = "네, 잘 들립니다. (^o^)"


def region_objects(avatar_name):
    """The demo region: the region itself, the user's avatar and two things."""
    return [
        WorldObject(0, CLASS_REGION, "데모 광장", extra=be16(REGION_HORIZON)),
        WorldObject(1003, CLASS_THING, "하늘과 땅", layer=4, style=10),
        WorldObject(AVATAR_NOID, CLASS_AVATAR, avatar_name, x=200, y=60, style=11),
        WorldObject(1001, CLASS_THING, "나무", x=80, y=100, style=12),
        WorldObject(1002, CLASS_THING, "분수", x=360, y=40, style=13),
        WorldObject(1004, CLASS_HOLDER, "상자", x=300, y=20, style=14, ncontents=2),
        WorldObject(1005, CLASS_THING, "보석", x=0, container=1004, style=15),
        WorldObject(1006, CLASS_THING, "꽃", x=1, container=1004, style=16),
        WorldObject(1007, CLASS_THING, "등불", x=280, y=120, style=5, image=ext.LAMP_IMAGE, imagever=1),
        WorldObject(FRIEND_NOID, CLASS_AVATAR, FRIEND_NAME, x=320, y=70, style=11),
    ]


def region_message(avatar_name):
    return region_here_is(region_objects(avatar_name), AVATAR_NOID,
                          help_texts=("데모 월드에 오신 것을 환영합니다", "", ""))


# ---- chat ----------------------------------------------------------------

def show_line(speaker, mode, line):
    """SHOW to the speaking avatar: u16 speaker, u16 mode, the line (as the
    client escaped it; cp949)."""
    return be16(speaker) + be16(mode) + zstring(line)


def parse_say(payload):
    """SAY from the client: (mode, escaped line bytes), or None."""
    if len(payload) < 3:
        return None
    return struct.unpack(">H", payload[:2])[0], cut_text(payload[2:])


def parse_page(payload):
    """A page (109): (personal flag, target bytes, escaped text bytes), or
    None when the payload is short or lacks its terminators."""
    if len(payload) < 4:
        return None
    rest = payload[2:]
    parts = rest.split(b"\0")
    if len(parts) < 3:
        return None
    return struct.unpack(">H", payload[:2])[0], parts[0], parts[1]


_ESCAPES = {"\"": "'", "$": "S", "[": "<", "]": ">", "\\": "/", "{": "(", "}": ")", "`": "`"}


def escape(value):
    """A line as the client escapes it: each of " $ [ \\ ] { } and the
    backquote becomes a backquote and a substitute."""
    out = b""
    for b in text(value):
        c = chr(b)
        out += ("`" + _ESCAPES[c]).encode() if c in _ESCAPES else bytes([b])
    return out
