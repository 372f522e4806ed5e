// The page's end of a screen share's frame socket: a live video track made of
// the frames the shell sends over a loopback WebSocket. Each message is one
// frame: a header of eight little-endian 32-bit numbers (magic "QSF1", width,
// height, pixel format 0 BGRx / 1 RGBx / 2 BGRA / 3 RGBA, sequence, capture
// time in microseconds) and then the rows, packed.
//
// __quorvaScreenTrack(address, source) resolves with the track once the socket
// is open; `source` is {width, height, surface} as the desktop told. The track
// ends when the shell closes the socket (the desktop ended the share); stopping
// the track closes the socket, which ends the share.
(function () {
  'use strict';
  const MAGIC = 0x31465351;
  const HEADER = 32;
  const FORMATS = ['BGRX', 'RGBX', 'BGRA', 'RGBA'];

  function screenTrack(address, source) {
    return new Promise((resolve, reject) => {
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
      socket.onmessage = event => {
        const data = event.data;
        if (!(data instanceof ArrayBuffer) || data.byteLength < HEADER) return;
        const head = new DataView(data, 0, HEADER);
        if (head.getUint32(0, true) !== MAGIC) return;
        const width = head.getUint32(4, true);
        const height = head.getUint32(8, true);
        const format = FORMATS[head.getUint32(12, true)];
        if (!format || !width || !height || data.byteLength < HEADER + width * height * 4) return;
        settings.width = width;
        settings.height = height;
        // A frame that comes while the last is being written is dropped: the
        // track shows the newest frame rather than falling behind.
        if (writing || ended) return;
        const micros = head.getUint32(24, true) + head.getUint32(28, true) * 4294967296;
        const frame = new VideoFrame(new Uint8Array(data, HEADER, width * height * 4),
                                     {format, codedWidth: width, codedHeight: height, timestamp: micros});
        writing = true;
        writer.write(frame).then(() => { writing = false; }, () => { writing = false; end(); });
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

  Object.defineProperty(window, '__quorvaScreenTrack', {value: screenTrack});
})();
