"""GStreamer's RTSP server for the tests: a still picture (a JPEG file) as live H.264 at /cam
on the port given, behind Digest authentication for one user. Prints "ready" once it listens.

Run as: /usr/bin/python3 gst_rtsp_server.py PORT USER PASSWORD PICTURE
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    port, user, password, picture = sys.argv[1:5]
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(
        "( filesrc location=%s ! jpegdec ! videoconvert ! imagefreeze is-live=true "
        "! video/x-raw,format=I420,framerate=15/1 ! x264enc tune=zerolatency key-int-max=15 "
        "! rtph264pay name=pay0 pt=96 )" % picture)
    factory.set_shared(True)
    auth = GstRtspServer.RTSPAuth()
    auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
    token = GstRtspServer.RTSPToken()
    token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
    auth.add_digest(user, password, token)
    server.set_auth(auth)
    permissions = GstRtspServer.RTSPPermissions()
    permissions.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                        True)
    permissions.add_permission_for_role("viewer", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                        True)
    factory.set_permissions(permissions)
    server.get_mount_points().add_factory("/cam", factory)
    if server.attach(None) == 0:
        sys.exit("the server could not listen on port " + port)
    print("ready", flush=True)
    GLib.MainLoop().run()


main()
