"""Line-equipment simulators of the production station: a box source and one simulator per
kind of line equipment, each usable alone against any station, and the demo that runs a
whole simulated line."""
