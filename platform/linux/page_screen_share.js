// The page's half of a screen share where the desktop does the picking (see
// page_screen_share.hpp): getDisplayMedia() asks the shell, which opens the
// desktop's picker and answers with the address of a frame socket, and the
// frames that come over that loopback WebSocket become a live video track.
//
// Each socket message is one frame: a header of eight little-endian 32-bit
// numbers (magic "QSF1", width, height, pixel format 4 for I420, sequence,
// capture time in microseconds) and then the three planes, coded at the size
// rounded up to even. The page answers each frame with a one-byte message once
// it has taken it, so that the shell never sends faster than the page takes.
//
// The track ends when the shell closes the socket (the desktop ended the
// share, another share took its place, the page went); stopping the track
// closes the socket, which ends the share.
(function () {
  'use strict';
  const MAGIC = 0x31465351;
  const HEADER = 32;
  const I420 = 4;
  const native = window.__quorvaNative;
  const pending = new Map();
  let next = 0;

  // A live track of the frames at `address`; `source` is {width, height,
  // surface} as the desktop told. Resolves once the socket is open.
  function screenTrack(address, source) {
    return new Promise((resolve, reject) => {
      if (typeof MediaStreamTrackGenerator !== 'function' || typeof VideoFrame !== 'function') {
        reject(new DOMException('This web view cannot make a video track of the screen', 'NotSupportedError'));
        return;
      }
      const track = new MediaStreamTrackGenerator({kind: 'video'});
      const writer = track.writable.getWriter();
      const socket = new WebSocket(address);
      socket.binaryType = 'arraybuffer';
      const settings = {
        width: source.width || 0,
        height: source.height || 0,
        frameRate: 30,
        displaySurface: source.surface || 'monitor',
      };
      let writing = false;
      let ended = false;

      function end() {
        if (ended) return;
        ended = true;
        writer.close().catch(() => {});
        track.dispatchEvent(new Event('ended'));
      }

      socket.onopen = () => resolve(track);
      socket.onerror = () => reject(new DOMException('The screen share could not start', 'AbortError'));
      socket.onclose = end;
      function taken() {
        if (socket.readyState === WebSocket.OPEN) socket.send('t');
      }

      socket.onmessage = event => {
        const data = event.data;
        // A frame that comes while the last is being written is dropped: the
        // track shows the newest frame rather than falling behind.
        if (writing || ended || !(data instanceof ArrayBuffer) || data.byteLength < HEADER) return taken();
        const head = new DataView(data, 0, HEADER);
        const width = head.getUint32(4, true);
        const height = head.getUint32(8, true);
        const codedWidth = width + (width & 1);
        const codedHeight = height + (height & 1);
        if (head.getUint32(0, true) !== MAGIC || head.getUint32(12, true) !== I420 || !width || !height ||
            data.byteLength < HEADER + codedWidth * codedHeight * 3 / 2)
          return taken();
        settings.width = width;
        settings.height = height;
        const micros = head.getUint32(24, true) + head.getUint32(28, true) * 4294967296;
        const planes = new Uint8Array(data, HEADER, codedWidth * codedHeight * 3 / 2);
        const init = {format: 'I420', codedWidth, codedHeight, timestamp: micros};
        let frame;
        try {
          // An odd side is shown at its size where the engine takes a visible
          // part that is not sample-aligned; otherwise with its padding.
          frame = new VideoFrame(planes, codedWidth === width && codedHeight === height
                                             ? init
                                             : Object.assign({visibleRect: {x: 0, y: 0, width, height}}, init));
        } catch (error) {
          frame = new VideoFrame(planes, init);
        }
        writing = true;
        writer.write(frame).then(() => {
          writing = false;
          taken();
        }, () => {
          writing = false;
          end();
        });
      };

      const stop = track.stop.bind(track);
      track.stop = () => {
        ended = true;
        socket.close();
        stop();
      };
      const getSettings = track.getSettings.bind(track);
      track.getSettings = () => Object.assign(getSettings(), settings);
    });
  }

  // The shell's answer to request `number`: {address, width, height, surface},
  // or {error, message} with the name of the DOMException to reject with.
  function settle(number, outcome) {
    const asked = pending.get(number);
    if (!asked) return;
    pending.delete(number);
    if (!outcome || typeof outcome !== 'object') {
      asked.reject(new DOMException('The screen share could not start', 'AbortError'));
    } else if (outcome.error) {
      asked.reject(new DOMException(String(outcome.message), String(outcome.error)));
    } else {
      screenTrack(outcome.address, outcome).then(track => asked.resolve(new MediaStream([track])), asked.reject);
    }
  }

  function getDisplayMedia(constraints) {
    if (constraints && typeof constraints === 'object' && constraints.video === false)
      return Promise.reject(new TypeError('getDisplayMedia needs video'));
    // Nothing is asked of the desktop that the page could not show.
    if (!native || typeof MediaStreamTrackGenerator !== 'function' || typeof VideoFrame !== 'function')
      return Promise.reject(new DOMException('Screen sharing is not available', 'NotSupportedError'));
    return new Promise((resolve, reject) => {
      const number = ++next;
      pending.set(number, {resolve, reject});
      native.post('quorva-screen-share', String(number));
    });
  }

  Object.defineProperty(window, '__quorvaScreenShare', {
    value: Object.freeze({settle, track: screenTrack}),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  // Only secure contexts have media devices.
  if (typeof MediaDevices === 'function' && MediaDevices.prototype)
    Object.defineProperty(MediaDevices.prototype, 'getDisplayMedia', {
      value: getDisplayMedia,
      writable: true,
      configurable: true,
      enumerable: true,
    });
})();
