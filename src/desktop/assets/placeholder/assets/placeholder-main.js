const bridge = window.__QUILLO_BRIDGE__;
document.body.dataset.bridge = bridge ? bridge.windowLabel : "none";
