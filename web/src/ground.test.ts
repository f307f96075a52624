import { describe, expect, test } from 'vitest';
import { BLUR, pictureAddresses } from './ground';

describe('desktop picture addresses', () => {
  test('a display key is one path segment, and each version a new address', () => {
    const first = pictureAddresses('display-0', 1);
    expect(first).toEqual({
      picture: '/desktop-picture/display-0?version=1',
      blurred: `/desktop-picture/display-0?version=1&blur=${BLUR}`,
    });
    expect(pictureAddresses('a/b c?#', 7).picture).toBe('/desktop-picture/a%2Fb%20c%3F%23?version=7');
    expect(pictureAddresses('display-0', 2).picture).not.toBe(first.picture);
  });
});
