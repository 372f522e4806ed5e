(function (value) {
  if (
    value instanceof ArrayBuffer ||
    ArrayBuffer.isView(value) ||
    Array.isArray(value)
  ) {
    // A plain array is sent as the bytes of its numbers, never as its text form.
    return {
      contentType: 'application/octet-stream',
      data: Array.isArray(value) ? new Uint8Array(value) : value,
    };
  }
  var text = JSON.stringify(value, function (key, item) {
    if (item instanceof Map) {
      return Object.fromEntries(item.entries());
    }
    if (item instanceof Uint8Array) {
      return Array.from(item);
    }
    if (item instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(item));
    }
    if (
      item !== null &&
      typeof item === 'object' &&
      '@TO_IPC@' in item &&
      typeof item['@TO_IPC@'] === 'function'
    ) {
      return item['@TO_IPC@']();
    }
    return item;
  });
  return { contentType: 'application/json', data: text };
})
