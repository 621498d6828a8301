// libGrabmono.so: the internal archive linked whole; every export is defined there.
